// Built with the vectorizer on (see src/CMakeLists.txt): this loop moves most of a frame's bytes.
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "layer/layer_state.h"
#include "panels/pixel_copy.h"

namespace {

// B, G, R, A to R, G, B, A, or back.
inline uint32_t redAndBlueSwapped(uint32_t pixel) {
    return (pixel & 0xFF00FF00u) | ((pixel & 0x000000FFu) << 16) | ((pixel & 0x00FF0000u) >> 16);
}

template <bool swapRedAndBlue>
void copyWithAlpha(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count,
                   uint8_t alpha) {
    // B, G, R, A in memory is a little-endian word with alpha in its top byte.
    const uint32_t alphaBits = uint32_t(alpha) << 24;
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        if constexpr (swapRedAndBlue) {
            pixel = redAndBlueSwapped(pixel);
        }
        pixel = (pixel & 0x00FFFFFFu) | alphaBits;
        std::memcpy(destination + i * 4, &pixel, 4);
    }
}

// round(own * alpha / 255), in shifts and adds, exact over all 256 x 256 pairs.
inline uint32_t scaledAlpha(uint32_t own, uint32_t alpha) {
    const uint32_t product = own * alpha + 128;
    return (product + (product >> 8)) >> 8;
}

// The same with each pixel's own alpha scaled. Four pixels at a time in SSE2, which both builds
// have: a product of two bytes fits the 16-bit multiply, where the compiler's own vectors would
// emulate a 32-bit one and take twice the opaque pass.
template <bool swapRedAndBlue>
void copyScalingAlpha(uint8_t* __restrict destination, const uint8_t* __restrict source,
                      size_t count, uint8_t alpha) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    const __m128i scale = _mm_set1_epi32(alpha);
    const __m128i half = _mm_set1_epi32(128);
    for (; i + 4 <= count; i += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 4));
        // Each 32-bit lane's alpha alone, its upper half zero, so 16-bit arithmetic is exact.
        __m128i own = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi32(pixels, 24), scale), half);
        own = _mm_srli_epi16(_mm_add_epi16(own, _mm_srli_epi16(own, 8)), 8);
        if constexpr (swapRedAndBlue) {
            pixels = _mm_or_si128(_mm_or_si128(_mm_and_si128(pixels, green),
                                               _mm_slli_epi32(_mm_and_si128(pixels, low), 16)),
                                  _mm_and_si128(_mm_srli_epi32(pixels, 16), low));
        }
        pixels = _mm_or_si128(_mm_and_si128(pixels, colour), _mm_slli_epi32(own, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i * 4), pixels);
    }
#endif
    for (; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        const uint32_t own = scaledAlpha(pixel >> 24, alpha) << 24;
        if constexpr (swapRedAndBlue) {
            pixel = redAndBlueSwapped(pixel);
        }
        pixel = (pixel & 0x00FFFFFFu) | own;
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

void copyPixelsScalingAlpha(uint8_t* destination, const uint8_t* source, size_t count,
                            uint8_t alpha) {
    copyScalingAlpha<false>(destination, source, count, alpha);
}

void copyPixelsScalingAlphaSwapped(uint8_t* destination, const uint8_t* source, size_t count,
                                   uint8_t alpha) {
    copyScalingAlpha<true>(destination, source, count, alpha);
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
