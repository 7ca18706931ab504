#pragma once

#include <cstddef>
#include <cstdint>

// Copies `count` pixels of 4 bytes, setting each one's alpha byte to `alpha` on the way: the
// frame's one pass over a picture, written so the compiler turns it into vector code.
void copyPixelsWithAlpha(uint8_t* destination, const uint8_t* source, size_t count, uint8_t alpha);
// The same, with the first and third byte of each pixel swapped: B, G, R, A becomes R, G, B, A.
void copyPixelsWithAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                uint8_t alpha);

// A panel's opacity (0.1 to 1.0) as the alpha byte its pixels carry: 255 at 1.0.
uint8_t opacityByte(float opacity);
