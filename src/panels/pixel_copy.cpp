// Built with the vectorizer on (see src/CMakeLists.txt): this loop moves most of a frame's bytes.
#include <cmath>
#include <cstring>

#include "layer/layer_state.h"
#include "panels/pixel_copy.h"

namespace {

template <bool swapRedAndBlue, bool scaleOwnAlpha>
void copyWithAlpha(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count,
                   uint8_t alpha) {
    // B, G, R, A in memory is a little-endian word with alpha in its top byte.
    const uint32_t alphaBits = uint32_t(alpha) << 24;
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        uint32_t pixelAlpha = alphaBits;
        if constexpr (scaleOwnAlpha) {
            // round(own * alpha / 255), in shifts and adds, exact over all 256 x 256 pairs.
            const uint32_t product = (pixel >> 24) * alpha + 128;
            pixelAlpha = ((product + (product >> 8)) >> 8) << 24;
        }
        if constexpr (swapRedAndBlue) {
            pixel = (pixel & 0x0000FF00u) | ((pixel & 0x000000FFu) << 16) |
                    ((pixel & 0x00FF0000u) >> 16);
        }
        pixel = (pixel & 0x00FFFFFFu) | pixelAlpha;
        std::memcpy(destination + i * 4, &pixel, 4);
    }
}

} // namespace

void copyPixelsWithAlpha(uint8_t* destination, const uint8_t* source, size_t count, uint8_t alpha) {
    copyWithAlpha<false, false>(destination, source, count, alpha);
}

void copyPixelsWithAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                uint8_t alpha) {
    copyWithAlpha<true, false>(destination, source, count, alpha);
}

void copyPixelsScalingAlpha(uint8_t* destination, const uint8_t* source, size_t count,
                            uint8_t alpha) {
    copyWithAlpha<false, true>(destination, source, count, alpha);
}

void copyPixelsScalingAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                   uint8_t alpha) {
    copyWithAlpha<true, true>(destination, source, count, alpha);
}

void copyPicture(const uint8_t* picture, uint32_t w, uint32_t h, uint8_t* destination, size_t pitch,
                 uint32_t panelWidth, uint32_t panelHeight, uint8_t alpha, PictureAlpha mode) {
    // Unless the picture says its alpha is its own, the writer's alpha is not used: every pixel
    // takes the panel's opacity. The panel's picture then only ever holds pixels of that alpha
    // (the placeholder is repainted whenever the opacity changes, earlier pictures), so setting
    // alpha while copying leaves the same bytes as copying first and then setting every alpha.
    const bool rgba = layerState.swapchainRgba;
    const auto copy = mode == PictureAlpha::own
                          ? (rgba ? copyPixelsScalingAlphaSwapped : copyPixelsScalingAlpha)
                          : (rgba ? copyPixelsWithAlphaSwapped : copyPixelsWithAlpha);
    if (w == panelWidth && h == panelHeight && pitch == size_t(w) * 4) {
        copy(destination, picture, size_t(w) * h, alpha);
        return;
    }
    const uint32_t copyWidth = w < panelWidth ? w : panelWidth;
    const uint32_t copyHeight = h < panelHeight ? h : panelHeight;
    for (uint32_t row = 0; row < copyHeight; ++row) {
        copy(destination + size_t(row) * pitch, picture + size_t(row) * w * 4, copyWidth, alpha);
    }
}

uint8_t opacityByte(float opacity) {
    if (!(opacity < 1.0f)) { // NaN too: a panel is never made invisible by a bad number
        return 255;
    }
    return opacity <= 0.0f ? 0 : uint8_t(std::lround(opacity * 255.0f));
}
