#pragma once

#include <cstddef>
#include <cstdint>

// Copies `count` pixels of 4 bytes, setting each one's alpha byte to 255 on the way: the
// frame's one pass over a picture, written so the compiler turns it into vector code.
void copyPixelsOpaque(uint8_t* destination, const uint8_t* source, size_t count);
// The same, with the first and third byte of each pixel swapped: B, G, R, A becomes R, G, B, A.
void copyPixelsOpaqueSwapped(uint8_t* destination, const uint8_t* source, size_t count);
