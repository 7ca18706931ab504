// Built with the vectorizer on (see src/CMakeLists.txt): this loop moves most of a frame's bytes.
#include <cmath>
#include <cstring>

#include "panels/pixel_copy.h"

namespace {

template <bool swapRedAndBlue>
void copyWithAlpha(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count,
                   uint8_t alpha) {
    // B, G, R, A in memory is a little-endian word with alpha in its top byte.
    const uint32_t alphaBits = uint32_t(alpha) << 24;
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        if constexpr (swapRedAndBlue) {
            pixel = (pixel & 0x0000FF00u) | ((pixel & 0x000000FFu) << 16) |
                    ((pixel & 0x00FF0000u) >> 16);
        }
        pixel = (pixel & 0x00FFFFFFu) | alphaBits;
        std::memcpy(destination + i * 4, &pixel, 4);
    }
}

} // namespace

void copyPixelsWithAlpha(uint8_t* destination, const uint8_t* source, size_t count, uint8_t alpha) {
    copyWithAlpha<false>(destination, source, count, alpha);
}

void copyPixelsWithAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                uint8_t alpha) {
    copyWithAlpha<true>(destination, source, count, alpha);
}

uint8_t opacityByte(float opacity) {
    if (!(opacity < 1.0f)) { // NaN too: a panel is never made invisible by a bad number
        return 255;
    }
    return opacity <= 0.0f ? 0 : uint8_t(std::lround(opacity * 255.0f));
}
