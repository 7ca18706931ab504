// The window publisher's pictures: the fit within a panel's largest picture, averaging by area,
// and a window's transparency made into straight alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/window_publisher/picture.h"

using namespace window_picture;

namespace {

struct Image {
    uint32_t width, height;
    std::vector<uint8_t> bgra;
    uint8_t* at(uint32_t x, uint32_t y) { return bgra.data() + (size_t(y) * width + x) * 4; }
};

// A picture with detail at every scale: no two neighbours alike, alpha of its own.
Image noisy(uint32_t width, uint32_t height) {
    Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    uint32_t state = 12345;
    for (uint8_t& byte : image.bgra) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return image;
}

// The average by area computed the slow way, in doubles, from each source pixel's overlap with
// the output pixel; premultiplied by the transparency and made straight again at the end.
std::vector<uint8_t> reference(const Image& source, Rect rect, Size fit, const Transparency& t) {
    std::vector<uint8_t> out(size_t(fit.width) * fit.height * 4);
    const double sx = double(rect.width) / fit.width, sy = double(rect.height) / fit.height;
    for (uint32_t oy = 0; oy < fit.height; ++oy) {
        for (uint32_t ox = 0; ox < fit.width; ++ox) {
            double sum[4] = {};
            for (uint32_t y = uint32_t(oy * sy); y < rect.height && y < (oy + 1) * sy; ++y) {
                const double wy =
                    std::min<double>(y + 1, (oy + 1) * sy) - std::max<double>(y, oy * sy);
                for (uint32_t x = uint32_t(ox * sx); x < rect.width && x < (ox + 1) * sx; ++x) {
                    const double wx =
                        std::min<double>(x + 1, (ox + 1) * sx) - std::max<double>(x, ox * sx);
                    const uint8_t* p =
                        source.bgra.data() + (size_t(rect.y + y) * source.width + rect.x + x) * 4;
                    double a = 255;
                    if (t.kind == Transparency::ownAlpha) {
                        a = p[3];
                    } else if (t.kind == Transparency::colourKey && p[0] == t.key[0] &&
                               p[1] == t.key[1] && p[2] == t.key[2]) {
                        a = 0;
                    }
                    const double premultiply = t.kind == Transparency::colourKey ? a / 255 : 1;
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += wx * wy * p[c] * premultiply;
                    }
                    sum[3] += wx * wy * a;
                }
            }
            uint8_t* o = out.data() + (size_t(oy) * fit.width + ox) * 4;
            const double area = sx * sy;
            const double a = sum[3] / area;
            for (int c = 0; c < 3; ++c) {
                const double value = t.kind == Transparency::none ? sum[c] / area
                                     : a > 0                      ? sum[c] / area * 255 / a
                                                                  : 0;
                o[c] = uint8_t(std::min(255.0, std::floor(value + 0.5)));
            }
            o[3] = t.kind == Transparency::none
                       ? t.constantAlpha
                       : uint8_t(std::floor(a * t.constantAlpha / 255 + 0.5));
            if (t.kind != Transparency::none && a <= 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
            }
        }
    }
    return out;
}

} // namespace

TEST(WindowPicture, aWindowFitsWithinTheLargestPictureKeepingItsShape) {
    const struct {
        Size source, fit, published;
    } cases[] = {
        {{800, 450}, {800, 450}, {800, 450}},     // fits: untouched
        {{1024, 600}, {1024, 600}, {1024, 600}},  // the largest exactly
        {{1920, 1080}, {1024, 576}, {1024, 576}}, // wider than the panel's shape
        {{1280, 1024}, {750, 600}, {750, 600}},   // taller
        {{1025, 601}, {1023, 600}, {1023, 600}},  // a pixel over on each side
        {{5000, 20}, {1024, 4}, {1024, 64}},      // a strip: grown to the smallest picture
        {{30, 40}, {30, 40}, {64, 64}},           // small: never enlarged, only grown
        {{3, 9000}, {1, 600}, {64, 600}},         // a side rounds to nothing: one pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted(c.source), c.fit) << c.source.width << "x" << c.source.height;
        EXPECT_EQ(published(fitted(c.source)), c.published)
            << c.source.width << "x" << c.source.height;
    }
}

TEST(WindowPicture, fittingAveragesEveryPixelByItsAreaForEachKindOfTransparency) {
    Transparency none;
    Transparency own;
    own.kind = Transparency::ownAlpha;
    Transparency keyed;
    keyed.kind = Transparency::colourKey;
    keyed.key[0] = 7; // blue 7, green and red 0
    Transparency halfSeen = keyed;
    halfSeen.constantAlpha = 128;
    const struct {
        uint32_t width, height;
        Rect rect;
    } sizes[] = {
        {1920, 1080, {0, 0, 1920, 1080}},  // 15 source pixels to 8 across and down
        {1283, 719, {0, 0, 1283, 719}},    // no common factor at all
        {1500, 900, {123, 77, 1300, 700}}, // a crop off the edges
    };
    for (const auto& size : sizes) {
        Image source = noisy(size.width, size.height);
        for (uint32_t i = 0; i < size.width * size.height; i += 3) { // keyed pixels in plenty
            source.bgra[i * 4] = 7, source.bgra[i * 4 + 1] = 0, source.bgra[i * 4 + 2] = 0;
        }
        for (const Transparency* t : {&none, &own, &keyed, &halfSeen}) {
            const Size fit = fitted({size.rect.width, size.rect.height});
            std::vector<uint8_t> out(size_t(fit.width) * fit.height * 4);
            makePicture(source.bgra.data(), size_t(size.width) * 4, size.rect, *t, out.data());
            const std::vector<uint8_t> expected = reference(source, size.rect, fit, *t);
            size_t off = 0, farOff = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                const int difference = std::abs(int(out[i]) - int(expected[i]));
                off += difference != 0;
                farOff += difference > 1;
            }
            EXPECT_EQ(farOff, 0u) << size.width << "x" << size.height << " kind " << t->kind;
            // One step off only where the exact mean lies within a few hundredths of a step of
            // rounding the other way: 16-bit weights.
            EXPECT_LT(off, out.size() / 20);
        }
    }
}

TEST(WindowPicture, halvingAnOpaqueWindowGivesTheExactAverageOfEachFourPixels) {
    const Image source = noisy(2048, 1200);
    std::vector<uint8_t> out(size_t(1024) * 600 * 4);
    makePicture(source.bgra.data(), 2048 * 4, {0, 0, 2048, 1200}, {}, out.data());
    size_t wrong = 0;
    for (uint32_t y = 0; y < 600; ++y) {
        for (uint32_t x = 0; x < 1024; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy) {
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        sum += source.bgra[((size_t(2 * y + dy)) * 2048 + 2 * x + dx) * 4 + c];
                    }
                }
                wrong += out[(size_t(y) * 1024 + x) * 4 + c] != (sum + 2) / 4;
            }
            wrong += out[(size_t(y) * 1024 + x) * 4 + 3] != 255;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A key pixel beside a red one, fitted to one pixel: half transparent and red, never the key's
// magenta mixed in; the same with a layered window's own alpha.
TEST(WindowPicture, aTransparentNeighbourLendsItsAlphaButNotItsColour) {
    Transparency keyed;
    keyed.kind = Transparency::colourKey;
    keyed.key[0] = 255, keyed.key[1] = 0, keyed.key[2] = 255;
    Image wide{2048, 64, std::vector<uint8_t>(2048 * 64 * 4)};
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 2048; ++x) {
            uint8_t* p = wide.at(x, y);
            const bool key = x % 2 == 0;
            p[0] = key ? 255 : 0, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    }
    ASSERT_EQ(fitted({2048, 64}), (Size{1024, 32}));
    std::vector<uint8_t> out(1024 * 64 * 4, 0xAA);
    makePicture(wide.bgra.data(), 2048 * 4, {0, 0, 2048, 64}, keyed, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<uint8_t>{0, 0, 255, 128}));
    // The strip is grown to 64 rows; the growth is transparent.
    const size_t grown = (size_t(40) * 1024 + 10) * 4;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(grown), out.begin() + long(grown) + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));

    Transparency own;
    own.kind = Transparency::ownAlpha;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 2048; ++x) {
            uint8_t* p = wide.at(x, y);
            const bool clear = x % 2 == 0;
            p[0] = 0, p[1] = clear ? 0 : 100, p[2] = 0, p[3] = clear ? 0 : 200; // premultiplied
        }
    }
    makePicture(wide.bgra.data(), 2048 * 4, {0, 0, 2048, 64}, own, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<uint8_t>{0, 128, 0, 100})); // 100 of 200 is 127.5 straight
}

TEST(WindowPicture, atItsOwnSizeEveryAlphaAndColourIsMadeStraightExactly) {
    Image all{256, 256, std::vector<uint8_t>(256 * 256 * 4)};
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            uint8_t* p = all.at(c, a);
            p[0] = p[1] = p[2] = uint8_t(std::min(c, a)); // premultiplied: never over alpha
            p[3] = uint8_t(a);
        }
    }
    for (uint8_t constant : {uint8_t(255), uint8_t(77)}) {
        Transparency own;
        own.kind = Transparency::ownAlpha;
        own.constantAlpha = constant;
        std::vector<uint8_t> out(all.bgra.size());
        makePicture(all.bgra.data(), 256 * 4, {0, 0, 256, 256}, own, out.data());
        size_t wrong = 0;
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t c = 0; c < 256; ++c) {
                const uint8_t* o = out.data() + (size_t(a) * 256 + c) * 4;
                const uint32_t p = std::min(c, a);
                const uint8_t colour = a == 0 ? 0 : uint8_t(std::min(255u, (p * 255 + a / 2) / a));
                const uint8_t alpha = uint8_t((a * constant + 127) / 255);
                wrong += o[0] != colour || o[1] != colour || o[2] != colour || o[3] != alpha;
            }
        }
        EXPECT_EQ(wrong, 0u) << "constant alpha " << int(constant);
    }
    // A colour key: the key's pixels transparent, every other one as it was, opaque.
    Transparency keyed;
    keyed.kind = Transparency::colourKey;
    keyed.key[0] = 10, keyed.key[1] = 20, keyed.key[2] = 30;
    Image small{64, 64, std::vector<uint8_t>(64 * 64 * 4)};
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        small.bgra[i * 4] = 10, small.bgra[i * 4 + 1] = 20;
        small.bgra[i * 4 + 2] = uint8_t(i % 2 ? 30 : 31); // every other one the key
        small.bgra[i * 4 + 3] = 0;                        // what GDI leaves there
    }
    std::vector<uint8_t> out(small.bgra.size());
    makePicture(small.bgra.data(), 64 * 4, {0, 0, 64, 64}, keyed, out.data());
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        ASSERT_EQ(out[i * 4 + 2], small.bgra[i * 4 + 2]);
        ASSERT_EQ(out[i * 4 + 3], i % 2 ? 0 : 255) << i;
    }
}
