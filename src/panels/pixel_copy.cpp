// Built with the vectorizer on (see src/CMakeLists.txt): this loop moves most of a frame's bytes.
#include <cstring>

#include "panels/pixel_copy.h"

namespace {

template <bool swapRedAndBlue>
void copyOpaque(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count) {
    // B, G, R, A in memory is a little-endian word with alpha in its top byte.
    constexpr uint32_t opaque = 0xFF000000u;
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        if constexpr (swapRedAndBlue) {
            pixel = (pixel & 0x0000FF00u) | ((pixel & 0x000000FFu) << 16) |
                    ((pixel & 0x00FF0000u) >> 16);
        }
        pixel |= opaque;
        std::memcpy(destination + i * 4, &pixel, 4);
    }
}

} // namespace

void copyPixelsOpaque(uint8_t* destination, const uint8_t* source, size_t count) {
    copyOpaque<false>(destination, source, count);
}

void copyPixelsOpaqueSwapped(uint8_t* destination, const uint8_t* source, size_t count) {
    copyOpaque<true>(destination, source, count);
}
