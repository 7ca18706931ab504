#include "picture.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace window_picture {

namespace {

constexpr uint32_t maxWidth = 1024, maxHeight = 600, minSide = 64;

// One source pixel's share of the one or two output pixels it overlaps along an axis. Source
// pixel j spans [j*m, (j+1)*m) and output i spans [i*n, (i+1)*n) in units of 1/(n*m) of the
// axis, so the shares are whole numbers; they are divided by gcd(n, m) to stay small.
struct Share {
    uint32_t first; // the first output pixel it overlaps
    float toFirst;  // its weight there
    float toNext;   // its weight in the next one, 0 when it lies in one only
};

std::vector<Share> shares(uint32_t n, uint32_t m) {
    const uint32_t g = std::gcd(n, m);
    std::vector<Share> result(n);
    for (uint32_t j = 0; j < n; ++j) {
        const uint64_t from = uint64_t(j) * m, to = from + m;
        const uint32_t first = uint32_t(from / n);
        const uint64_t firstEnd = uint64_t(first + 1) * n;
        const uint64_t inFirst = std::min(to, firstEnd) - from;
        result[j] = {first, float(inFirst / g), float((m - inFirst) / g)};
    }
    return result;
}

// A pixel's four channels as the averaging adds them: premultiplied by its transparency.
struct Channels {
    float b, g, r, a;
};

inline Channels premultiplied(const uint8_t* p, const Transparency& t) {
    switch (t.kind) {
    case Transparency::colourKey:
        if (p[0] == t.key[0] && p[1] == t.key[1] && p[2] == t.key[2]) {
            return {0, 0, 0, 0};
        }
        return {float(p[0]), float(p[1]), float(p[2]), 255.0f};
    case Transparency::ownAlpha:
        return {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
    case Transparency::none:
        break;
    }
    return {float(p[0]), float(p[1]), float(p[2]), 255.0f};
}

inline uint8_t rounded(float value) {
    return uint8_t(std::min(255.0f, value + 0.5f));
}

// Straight alpha from premultiplied sums, the window's constant alpha applied.
inline void straight(float b, float g, float r, float a, uint8_t constantAlpha, uint8_t* out) {
    if (a < 0.5f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const float toStraight = 255.0f / a;
    out[0] = rounded(b * toStraight);
    out[1] = rounded(g * toStraight);
    out[2] = rounded(r * toStraight);
    out[3] = rounded(a * float(constantAlpha) / 255.0f);
}

// Every premultiplied colour at every alpha made straight, rounded: 64 KiB that spare a division
// for each channel of each pixel.
const std::vector<uint8_t>& straightTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256, 0);
        for (uint32_t a = 1; a < 256; ++a) {
            for (uint32_t c = 0; c < 256; ++c) {
                t[a * 256 + c] = uint8_t(std::min(255u, (c * 255 + a / 2) / a));
            }
        }
        return t;
    }();
    return table;
}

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
    const uint8_t* toStraight = straightTable().data() + size_t(p[3]) * 256;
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

void averageDown(const uint8_t* source, size_t stride, Rect rect, Size fit, const Transparency& t,
                 uint8_t* out, size_t outStride) {
    const std::vector<Share> across = shares(rect.width, fit.width);
    const std::vector<Share> down = shares(rect.height, fit.height);
    const float perColumn = float(rect.width / std::gcd(rect.width, fit.width));
    const float perRow = float(rect.height / std::gcd(rect.height, fit.height));
    std::vector<Channels> line(fit.width + 1);
    // The output row being summed and the next, which a source row can reach into.
    std::vector<Channels> rows[2] = {std::vector<Channels>(fit.width + 1),
                                     std::vector<Channels>(fit.width + 1)};
    uint32_t current = 0;
    auto finish = [&](uint32_t outRow, std::vector<Channels>& sums) {
        uint8_t* to = out + outRow * outStride;
        const float scale = 1.0f / perRow;
        for (uint32_t x = 0; x < fit.width; ++x) {
            const Channels& c = sums[x];
            if (t.kind == Transparency::none) {
                to[x * 4] = rounded(c.b * scale);
                to[x * 4 + 1] = rounded(c.g * scale);
                to[x * 4 + 2] = rounded(c.r * scale);
                to[x * 4 + 3] = t.constantAlpha;
            } else {
                straight(c.b * scale, c.g * scale, c.r * scale, c.a * scale, t.constantAlpha,
                         to + x * 4);
            }
        }
        std::fill(sums.begin(), sums.end(), Channels{});
    };
    for (uint32_t y = 0; y < rect.height; ++y) {
        // The row across: each output column's average of the source pixels it covers.
        std::fill(line.begin(), line.end(), Channels{});
        const uint8_t* row = source + (rect.y + y) * stride + size_t(rect.x) * 4;
        for (uint32_t x = 0; x < rect.width; ++x) {
            const Channels c = premultiplied(row + size_t(x) * 4, t);
            const Share& s = across[x];
            Channels& a = line[s.first];
            Channels& b = line[s.first + 1];
            a.b += c.b * s.toFirst;
            a.g += c.g * s.toFirst;
            a.r += c.r * s.toFirst;
            a.a += c.a * s.toFirst;
            b.b += c.b * s.toNext;
            b.g += c.g * s.toNext;
            b.r += c.r * s.toNext;
            b.a += c.a * s.toNext;
        }
        // Then down: the row's share of the one or two output rows it overlaps.
        const Share& s = down[y];
        while (current < s.first) {
            finish(current, rows[current & 1]);
            ++current;
        }
        std::vector<Channels>& first = rows[s.first & 1];
        std::vector<Channels>& next = rows[(s.first + 1) & 1];
        const float toFirst = s.toFirst / perColumn, toNext = s.toNext / perColumn;
        for (uint32_t x = 0; x < fit.width; ++x) {
            const Channels& c = line[x];
            first[x].b += c.b * toFirst;
            first[x].g += c.g * toFirst;
            first[x].r += c.r * toFirst;
            first[x].a += c.a * toFirst;
            next[x].b += c.b * toNext;
            next[x].g += c.g * toNext;
            next[x].r += c.r * toNext;
            next[x].a += c.a * toNext;
        }
    }
    while (current < fit.height) {
        finish(current, rows[current & 1]);
        ++current;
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
