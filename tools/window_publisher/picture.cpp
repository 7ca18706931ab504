#include "picture.h"

#include "shrink.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace window_picture {

namespace {

constexpr uint32_t maxWidth = 1024, maxHeight = 600, minSide = 64;

// A pixel at its own size: no averaging, only its transparency made straight.
inline void copyPixel(const uint8_t* p, const Transparency& t, uint8_t* out) {
    if (t.kind == Transparency::none) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = t.constantAlpha;
        return;
    }
    if (t.kind == Transparency::colourKey) {
        const bool key = p[0] == t.key[0] && p[1] == t.key[1] && p[2] == t.key[2];
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = key ? 0 : t.constantAlpha;
        return;
    }
    const uint8_t* toStraight = straightTable() + size_t(p[3]) * 256;
    out[0] = toStraight[p[0]];
    out[1] = toStraight[p[1]];
    out[2] = toStraight[p[2]];
    out[3] = uint8_t((p[3] * t.constantAlpha + 127) / 255);
}

void copyAtOwnSize(const uint8_t* source, size_t stride, Rect rect, const Transparency& t,
                   uint8_t* out, size_t outStride) {
    if (t.kind == Transparency::none) { // the common case, kept to a copy the compiler widens
        const uint32_t alpha = uint32_t(t.constantAlpha) << 24;
        for (uint32_t y = 0; y < rect.height; ++y) {
            const uint8_t* row = source + (rect.y + y) * stride + size_t(rect.x) * 4;
            uint8_t* to = out + y * outStride;
            for (uint32_t x = 0; x < rect.width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + size_t(x) * 4, 4);
                pixel = (pixel & 0x00FFFFFFu) | alpha;
                std::memcpy(to + size_t(x) * 4, &pixel, 4);
            }
        }
        return;
    }
    for (uint32_t y = 0; y < rect.height; ++y) {
        const uint8_t* row = source + (rect.y + y) * stride + size_t(rect.x) * 4;
        uint8_t* to = out + y * outStride;
        for (uint32_t x = 0; x < rect.width; ++x) {
            copyPixel(row + size_t(x) * 4, t, to + size_t(x) * 4);
        }
    }
}

} // namespace

Size fitted(Size source) {
    if (source.width <= maxWidth && source.height <= maxHeight) {
        return source;
    }
    // The smaller of the two scales, in whole numbers so a side that fits exactly stays exact.
    Size fit;
    if (uint64_t(source.width) * maxHeight >= uint64_t(source.height) * maxWidth) {
        fit.width = maxWidth;
        fit.height =
            uint32_t((uint64_t(source.height) * maxWidth + source.width / 2) / source.width);
    } else {
        fit.height = maxHeight;
        fit.width =
            uint32_t((uint64_t(source.width) * maxHeight + source.height / 2) / source.height);
    }
    fit.width = std::clamp(fit.width, 1u, maxWidth);
    fit.height = std::clamp(fit.height, 1u, maxHeight);
    return fit;
}

Size published(Size fit) {
    return {std::max(fit.width, minSide), std::max(fit.height, minSide)};
}

void makePicture(const uint8_t* source, size_t stride, Rect rect, const Transparency& transparency,
                 uint8_t* out) {
    const Size fit = fitted({rect.width, rect.height});
    const Size picture = published(fit);
    const size_t outStride = size_t(picture.width) * 4;
    if (picture.width != fit.width || picture.height != fit.height) {
        std::memset(out, 0, outStride * picture.height); // the transparent growth
    }
    if (fit.width == rect.width && fit.height == rect.height) {
        copyAtOwnSize(source, stride, rect, transparency, out, outStride);
    } else {
        averageDown(source, stride, rect, fit, transparency, out, outStride);
    }
}

bool carriesAlpha(const uint8_t* pixels, size_t stride, Rect rect) {
    for (uint32_t y = 0; y < rect.height; ++y) {
        const uint8_t* row = pixels + (rect.y + y) * stride + size_t(rect.x) * 4;
        for (uint32_t x = 0; x < rect.width; ++x) {
            if (row[x * 4 + 3] != 0) {
                return true;
            }
        }
    }
    return false;
}

bool samePixels(const uint8_t* a, const uint8_t* b, size_t stride, Rect rect) {
    for (uint32_t y = 0; y < rect.height; ++y) {
        const size_t offset = (rect.y + y) * stride + size_t(rect.x) * 4;
        if (std::memcmp(a + offset, b + offset, size_t(rect.width) * 4) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace window_picture
