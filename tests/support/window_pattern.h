// The pictures of our test windows, which the window publisher's tests expect back: the test
// window draws them and the suites compute them again.
#pragma once

#include <cstdint>

namespace window_pattern {

// Blue the column, green the row, red their high bits mixed with the seed; never black within
// 256 x 256 with an odd seed.
inline void colour(uint32_t x, uint32_t y, uint8_t seed, uint8_t bgr[3]) {
    bgr[0] = uint8_t(x);
    bgr[1] = uint8_t(y);
    bgr[2] = uint8_t((((x >> 8) << 4) | (y >> 8)) ^ (seed & 0x3F));
}

// The layered window's own alpha.
inline uint8_t alpha(uint32_t x, uint32_t y) {
    return uint8_t(x + 2 * y);
}

// A colour-keyed window shows its key, black, in a rectangle of the upper left quarter. Black:
// Wine cuts a keyed window's key pixels out of its X window, and a capture from another process
// reads them back black, so only a black key is still the key there.
constexpr uint8_t keyRed = 0, keyGreen = 0, keyBlue = 0;
inline bool inKeyArea(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return x >= width / 8 && x < width / 2 && y >= height / 8 && y < height / 2;
}

} // namespace window_pattern
