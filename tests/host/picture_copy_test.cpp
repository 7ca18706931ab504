// Taking a picture sets the panel's alpha while it copies. Over every case of the frame source,
// at every opacity, that leaves exactly the bytes of copying first and then setting the alpha of
// every pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "panels/frame_source.h"
#include "panels/pixel_copy.h"
#include "panels/placeholder.h"

namespace {

// The frame source's copy as first written: one block or row by row, then every alpha byte.
void copyThenAlpha(const uint8_t* picture, uint32_t w, uint32_t h, uint8_t* pixels, uint32_t width,
                   uint32_t height, uint8_t alpha) {
    const uint32_t cw = std::min(width, w);
    const uint32_t ch = std::min(height, h);
    if (w == width && h == height) {
        std::memcpy(pixels, picture, size_t(w) * h * 4);
    } else {
        for (uint32_t r = 0; r < ch; ++r) {
            std::memcpy(pixels + size_t(r) * width * 4, picture + size_t(r) * w * 4,
                        size_t(cw) * 4);
        }
    }
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        pixels[i * 4 + 3] = alpha;
    }
}

struct CopyCase {
    uint32_t pictureWidth, pictureHeight, panelWidth, panelHeight;
};

} // namespace

TEST(PictureCopy, givesTheSameBytesAsCopyingThenSettingAlpha) {
    const CopyCase cases[] = {
        {800, 450, 800, 450},   // equal sizes: one block
        {1024, 600, 1024, 600}, // the largest picture
        {796, 446, 800, 450},   // smaller within the tolerance: strips of the placeholder stay
        {804, 454, 800, 450},   // larger within the tolerance: cut at the right and bottom
        {100, 100, 128, 128},   // below the smallest swapchain
        {1000, 300, 800, 450},  // a refused re-creation: cut to the old swapchain
        {64, 64, 128, 128},     {129, 200, 130, 200},
    };
    std::mt19937 random(7);
    // Opaque, and see-through at 0.6 and at the least opacity.
    for (const float opacity : {1.0f, 0.6f, 0.1f})
        for (const CopyCase& c : cases) {
            const uint8_t alpha = opacityByte(opacity);
            std::vector<uint8_t> picture(size_t(c.pictureWidth) * c.pictureHeight * 4);
            for (uint8_t& byte : picture) {
                byte = uint8_t(random()); // alpha bytes included: the writer's alpha is arbitrary
            }
            PanelState panel;
            panel.opacity = opacity;
            panel.width = c.panelWidth;
            panel.height = c.panelHeight;
            paintPlaceholder(panel, false, false); // what pixels hold before a picture arrives
            std::vector<uint8_t> expected = panel.pixels;
            copyThenAlpha(picture.data(), c.pictureWidth, c.pictureHeight, expected.data(),
                          c.panelWidth, c.panelHeight, alpha);
            copyPicture(picture.data(), c.pictureWidth, c.pictureHeight, panel.pixels.data(),
                        size_t(c.panelWidth) * 4, c.panelWidth, c.panelHeight, alpha);
            EXPECT_EQ(panel.pixels, expected)
                << c.pictureWidth << "x" << c.pictureHeight << " into " << c.panelWidth << "x"
                << c.panelHeight << " at alpha " << int(alpha);
            // A second picture over the first, as every frame takes one.
            for (uint8_t& byte : picture) {
                byte = uint8_t(random());
            }
            copyThenAlpha(picture.data(), c.pictureWidth, c.pictureHeight, expected.data(),
                          c.panelWidth, c.panelHeight, alpha);
            copyPicture(picture.data(), c.pictureWidth, c.pictureHeight, panel.pixels.data(),
                        size_t(c.panelWidth) * 4, c.panelWidth, c.panelHeight, alpha);
            EXPECT_EQ(panel.pixels, expected);
        }
}

// A picture of its own transparency: each pixel's alpha scaled by the panel's, rounded to the
// nearest, for every pair of the two; colours as they came, red and blue swapped for RGBA. The
// three pixels past 256 are those a copy of four at a time leaves to its tail.
TEST(PictureCopy, aPicturesOwnAlphaIsScaledByThePanelsForEveryPair) {
    constexpr int count = 259;
    std::vector<uint8_t> source(count * 4);
    for (int i = 0; i < count; ++i) {
        const int a = i % 256;
        const uint8_t pixel[4] = {uint8_t(a), uint8_t(255 - a), uint8_t(a / 2), uint8_t(a)};
        std::memcpy(source.data() + i * 4, pixel, 4);
    }
    std::vector<uint8_t> copied(source.size()), swapped(source.size());
    int wrong = 0;
    for (int opacity = 0; opacity < 256; ++opacity) {
        copyPixelsScalingAlpha(copied.data(), source.data(), count, uint8_t(opacity));
        copyPixelsScalingAlphaSwapped(swapped.data(), source.data(), count, uint8_t(opacity));
        for (int i = 0; i < count; ++i) {
            const int a = i % 256;
            const uint8_t alpha = uint8_t(std::lround(a * opacity / 255.0));
            const uint8_t* from = source.data() + i * 4;
            const uint8_t expected[4] = {from[0], from[1], from[2], alpha};
            const uint8_t expectedSwapped[4] = {from[2], from[1], from[0], alpha};
            wrong += std::memcmp(copied.data() + i * 4, expected, 4) != 0 ? 1 : 0;
            wrong += std::memcmp(swapped.data() + i * 4, expectedSwapped, 4) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "of 2 x 256 x 259 pixels";
}
