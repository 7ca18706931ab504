// The companion app's picture, published from another process, in a real swapchain texture.
#include <gtest/gtest.h>

#include <cstring>

#include "panels/frame_source_layout.h"
#include "support/placeholder_colours.h"
#include "support/wine_support.h"

namespace {

// Waits until the publisher's region exists and carries a picture.
bool waitForPicture(const wchar_t* name) {
    // At most 200 tries 50 ms apart, some ten seconds, before the publisher is given up.
    for (int i = 0; i < 200; ++i) {
        // The name opens only once the publisher has made its region. Even then a new mapping is
        // filled with zeros, so the magic is what tells that the header has been written.
        if (HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name)) {
            const void* view =
                MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(PanelFrameHeader));
            // Zeroed on each try, so a view that could not be mapped leaves no stale header to
            // compare.
            PanelFrameHeader header{};
            if (view != nullptr) {
                // Copied out so that the view and the handle can be closed before the check, on
                // the successful try as on the others.
                std::memcpy(&header, view, sizeof header);
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
            if (header.magic == frame_source::magic) {
                return true;
            }
        }
        Sleep(50);
    }
    return false;
}

// The publisher's Main picture, then the simulator's first four frames with it.
void startWithMainPublished(ToolProcess& publisher, const std::string& arguments, WineApp& app) {
    // The order matters: old settings go first, so the panels start from their defaults, and the
    // picture is there before the app starts, so the layer finds it at once and not on a later
    // retry. A fatal assertion in here leaves only this function, which is why the callers ask
    // HasFatalFailure() straight after.
    removeDataFolder();
    ASSERT_TRUE(publisher.start("tidewright_frame_publisher.exe",
                                "--only main " + arguments + " --seconds 60"));
    ASSERT_TRUE(waitForPicture(frame_source::mainRegionName));
    ASSERT_TRUE(app.start()) << app.failure;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(app.frame(), XR_SUCCESS);
    }
}

// The publisher's test pattern at (x, y), alpha set by the layer: blue the column, green the
// row, red the seed.
bool showsThePattern(const uint8_t* pixel, uint32_t x, uint32_t y, uint8_t seed) {
    // Column and row are cut to one byte and repeat every 256 pixels: column 300 has blue 44, row
    // 359 has green 103. The seed tells one publisher's picture from another's.
    return pixel[0] == uint8_t(x) && pixel[1] == uint8_t(y) && pixel[2] == seed && pixel[3] == 255;
}

} // namespace

TEST(WineFrames, thePublishedPictureReachesTheSwapchainTextureAtItsOwnSize) {
    ToolProcess publisher;
    WineApp app;
    startWithMainPublished(publisher, "--main 640x360 --test-pattern 5", app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(logged("Panel[0] app conectada."));
    // Only Main is published, so the same start also covers a panel whose app is missing.
    EXPECT_TRUE(logged("Panel[1] app no presente (retry automatico)."));
    EXPECT_TRUE(logged("Swapchain[0] -> 640x360 (3 imagenes)."));

    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(app.runtime.frames.empty());
    const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
    // Inputs has a quad even without its app; it shows the placeholder checked further down.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0]->subImage.imageRect.extent.width, 640);
    EXPECT_EQ(quads[0]->subImage.imageRect.extent.height, 360);

    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> main =
        app.readLastImage(quads[0]->subImage.swapchain, width, height);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 360u);
    ASSERT_EQ(main.size(), size_t(640) * 360 * 4);
    // Mismatches are counted and checked once, so a wrong picture gives one message and not up to
    // 230400 of them.
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = main.data() + (size_t(y) * width + x) * 4;
            wrong += showsThePattern(p, x, y, 5) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels that are not the published picture with alpha 255";

    // This read overwrites width and height, which from here on describe the Inputs picture.
    const std::vector<uint8_t> inputs =
        app.readLastImage(quads[1]->subImage.swapchain, width, height);
    ASSERT_EQ(width, 800u);
    ASSERT_EQ(inputs.size(), size_t(800) * 450 * 4);
    // The pixel at column 400 of row 225, byte (225 * 800 + 400) * 4 = 721600. The first pixel of
    // the buffer, checked after it, is a corner and so belongs to the frame.
    const uint8_t* centre = inputs.data() + (size_t(225) * 800 + 400) * 4;
    EXPECT_EQ(Bgra::at(centre), colours::sky);
    EXPECT_EQ(Bgra::at(inputs.data()), colours::black) << "the frame";
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

// A picture a few pixels smaller than the swapchain keeps the swapchain, and only its own
// rectangle is written: the strips to its right and below keep the placeholder's black frame.
TEST(WineFrames, aPictureWithinTheSizeToleranceLeavesTheStripsBeyondItAsTheyWere) {
    ToolProcess publisher;
    WineApp app;
    // 796x446 is 4 pixels short of the 800x450 swapchain in both directions.
    startWithMainPublished(publisher, "--main 796x446 --test-pattern 7", app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(app.runtime.frames.empty());
    const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
    ASSERT_EQ(quads.size(), 2u);
    // The quad still shows the whole swapchain, not just the picture's rectangle, so the strips
    // are visible and their content matters.
    EXPECT_EQ(quads[0]->subImage.imageRect.extent.width, 800);
    EXPECT_EQ(quads[0]->subImage.imageRect.extent.height, 450);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> main =
        app.readLastImage(quads[0]->subImage.swapchain, width, height);
    ASSERT_EQ(width, 800u);
    ASSERT_EQ(height, 450u);
    ASSERT_EQ(main.size(), size_t(800) * 450 * 4);
    size_t wrongPicture = 0, wrongStrip = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = main.data() + (size_t(y) * width + x) * 4;
            // The picture covers 796 * 446 = 355016 of the 360000 pixels; the other 4984 are the
            // strips. Pixel (796, 0) is in the right one, (0, 446) in the lower one.
            if (x < 796 && y < 446) {
                wrongPicture += showsThePattern(p, x, y, 7) ? 0 : 1;
            } else {
                wrongStrip += Bgra::at(p) != colours::black;
            }
        }
    }
    EXPECT_EQ(wrongPicture, 0u) << "pixels that are not the published picture with alpha 255";
    EXPECT_EQ(wrongStrip, 0u) << "pixels of the 4-pixel strips that lost the placeholder's frame";
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

// Panel 3 from a publisher of its own, its alpha its transparency: it appears after Main and
// Inputs with the published bytes, alpha included, on a quad that blends by it, and leaves the
// frames when its publisher ends.
TEST(WineFrames, aThirdPanelComesWithItsAppAndItsOwnTransparencyAndGoesWithIt) {
    removeDataFolder();
    ToolProcess publisher;
    // The publisher lives for 3 seconds, so the app's start and its first frames must fit in that
    // time.
    ASSERT_TRUE(publisher.start("tidewright_frame_publisher.exe",
                                "--panel 3 --size 320x200 --test-pattern 9 --alpha --keep-place "
                                "--seconds 3"));
    // The panel is number 3 on the command line and index 2 in the log, while the extra region
    // names start with it at index 0.
    ASSERT_TRUE(waitForPicture(frame_source::extraRegionNames[0]));
    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(app.frame(), XR_SUCCESS);
    }
    EXPECT_TRUE(logged("Panel[2] app conectada."));
    EXPECT_TRUE(logged("Swapchain[2] -> 320x200 (3 imagenes)."));
    EXPECT_TRUE(logged("Panel[2] presente: su app publica."));
    ASSERT_FALSE(app.runtime.frames.empty());
    std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
    // Main and Inputs have no publisher here and still take the first two places; the third quad
    // exists only because its app publishes.
    ASSERT_EQ(quads.size(), 3u);
    const XrCompositionLayerQuad& third = *quads[2];
    // The second flag says that the colours are not yet multiplied by alpha. Without it the
    // compositor would add them at full strength, and a nearly transparent panel would glow.
    EXPECT_EQ(third.layerFlags, XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                    XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> shown = app.readLastImage(third.subImage.swapchain, width, height);
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 200u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = shown.data() + (size_t(y) * width + x) * 4;
            // The alpha must come through as the published 7. showsThePattern() does not fit here,
            // as it wants the 255 that the layer sets on Main.
            wrong += p[0] == uint8_t(x) && p[1] == uint8_t(y) && p[2] == 9 && p[3] == 7 ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels that are not the published picture with its own alpha";

    ASSERT_TRUE(publisher.ended(10000)); // it ends, and says so in its header
    // A single frame has to be enough for the layer to notice the end and drop the quad.
    ASSERT_EQ(app.frame(), XR_SUCCESS);
    // The earlier list describes a frame from before the publisher ended, so it is fetched anew.
    quads = app.runtime.frames.back().quads();
    EXPECT_EQ(quads.size(), 2u);
    EXPECT_TRUE(logged("Panel[2] fuera de los frames: su app no publica."));
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}
