// The panel's picture on the Windows backend, against a device context that behaves as real
// drivers may where Wine's does not: rows of a mapped texture padded past the picture's width,
// and a dynamic texture that takes no map but WRITE_DISCARD.
#include <gtest/gtest.h>

#include "layer/layer_state.h"
#include "panels/device/d3d11.h"
#include "panels/device_picture.h"
#include "support/wine_support.h"
#include "wine/d3d11_double.h"

namespace {

constexpr uint32_t panelWidth = 200, panelHeight = 120;
constexpr uint8_t shownBefore = 0x11; // what the picture texture held before

const char* const mapFallback =
    "AVISO: Panel[0] no pudo mapear su textura: su imagen pasa por UpdateSubresource.";

// The publisher's test pattern: blue the column, green the row, red the seed, alpha unset.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> picture(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = picture.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 5;
            p[3] = 0;
        }
    }
    return picture;
}

struct DevicePanel : ::testing::Test {
    ContextDouble context;
    TextureDouble picture{panelWidth, panelHeight, false};
    TextureDouble upload{panelWidth, panelHeight, true};
    TextureDouble image{panelWidth, panelHeight, false}; // a swapchain's
    PanelState* panel = nullptr;

    void SetUp() override {
        removeDataFolder();
        layerState = LayerState{};
        layerState.device.api = &direct3D11;
        layerState.device.objects = Session11{nullptr, &context};
        panel = &layerState.panels[panelMain];
        panel->width = panelWidth;
        panel->height = panelHeight;
        panel->device.objects =
            Panel11{{{XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR, nullptr, &image}}, &picture, &upload};
        picture.bytes.assign(picture.bytes.size(), shownBefore);
    }
    const Panel11& objects() const { return *std::any_cast<Panel11>(&panel->device.objects); }
    void TearDown() override {
        EXPECT_EQ(context.unexpectedCalls, std::vector<std::string>{});
        layerState = LayerState{};
    }
};

} // namespace

TEST_F(DevicePanel, aPictureReachesTheImageWhateverTheRowPitchAndOnlyItsRectangleChanges) {
    struct Case {
        uint32_t padding; // bytes past the 800 a row of the panel takes
        uint32_t width, height;
    };
    // Tight rows as Wine maps them; rows padded to 1024 bytes and to 64 past, as drivers may.
    const Case cases[] = {
        {0, 200, 120}, {224, 200, 120}, {64, 200, 120}, {64, 196, 116}, {0, 196, 116}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.padding) + " bytes of padding, a picture of " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        SetUp();
        context.rowPadding = c.padding;
        const std::vector<uint8_t> source = pattern(c.width, c.height);
        ASSERT_EQ(takePictureOnDevice(*panel, source.data(), c.width, c.height), Take::taken);
        writePictureInto(*panel, 0);
        size_t wrong = 0;
        for (uint32_t y = 0; y < panelHeight; ++y) {
            for (uint32_t x = 0; x < panelWidth; ++x) {
                const uint8_t* p = image.bytes.data() + (size_t(y) * panelWidth + x) * 4;
                const bool written = x < c.width && y < c.height;
                const uint8_t expected[4] = {
                    written ? uint8_t(x) : shownBefore, written ? uint8_t(y) : shownBefore,
                    written ? uint8_t(5) : shownBefore, written ? uint8_t(255) : shownBefore};
                wrong += std::memcmp(p, expected, 4) != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u) << "pixels that are neither the picture nor what was shown before";
        EXPECT_EQ(context.refusedMaps, std::vector<std::string>{});
        EXPECT_EQ(objects().picture, &picture) << "the panel keeps its device-side picture";
        EXPECT_FALSE(logged(mapFallback));
    }
}

TEST_F(DevicePanel, aDeviceThatRefusesTheMapSendsThePanelTheTwoPassWayWithItsLine) {
    context.refuseMaps = true;
    const std::vector<uint8_t> source = pattern(panelWidth, panelHeight);
    EXPECT_EQ(takePictureOnDevice(*panel, source.data(), panelWidth, panelHeight), Take::none);
    EXPECT_EQ(logMessages(), std::vector<std::string>{mapFallback});
    EXPECT_EQ(objects().picture, nullptr);
    EXPECT_EQ(objects().upload, nullptr);
    EXPECT_EQ(picture.references, 0u) << "both textures released";
    EXPECT_EQ(upload.references, 0u);
}
