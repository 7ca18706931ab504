#pragma once

#include <cstddef>
#include <cstdint>

// Copies `count` pixels of 4 bytes, setting each one's alpha byte to `alpha` on the way: the
// frame's one pass over a picture, written so the compiler turns it into vector code.
void copyPixelsWithAlpha(uint8_t* destination, const uint8_t* source, size_t count, uint8_t alpha);
// The same, with the first and third byte of each pixel swapped: B, G, R, A becomes R, G, B, A.
void copyPixelsWithAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                uint8_t alpha);
// The same two, with each pixel's own alpha multiplied by `alpha` (rounded, 255 keeping it).
void copyPixelsScalingAlpha(uint8_t* destination, const uint8_t* source, size_t count,
                            uint8_t alpha);
void copyPixelsScalingAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                   uint8_t alpha);

// What a picture's alpha bytes mean: nothing (every pixel takes the panel's opacity), or the
// picture's own transparency, which the panel's opacity then scales.
enum class PictureAlpha { replaced, own };

// Copies a w x h picture into a panel picture of panelWidth x panelHeight whose rows lie
// `pitch` bytes apart, cut to the overlap, in the session's byte order, with every alpha byte
// set to `alpha` (the panel's opacity), or scaled by it. Bytes outside the overlap stay; they
// carry that alpha already.
void copyPicture(const uint8_t* picture, uint32_t w, uint32_t h, uint8_t* destination, size_t pitch,
                 uint32_t panelWidth, uint32_t panelHeight, uint8_t alpha,
                 PictureAlpha mode = PictureAlpha::replaced);

// A panel's opacity (0.1 to 1.0) as the alpha byte its pixels carry: 255 at 1.0.
uint8_t opacityByte(float opacity);
