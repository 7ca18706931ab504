// The panel's picture on the Windows backend, against a device context that behaves as real
// drivers may where Wine's does not: rows of a mapped texture padded past the picture's width,
// a dynamic texture that takes no map but WRITE_DISCARD, and a device that is lost.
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

// The real DLL in sessions on the doubles, whose device is lost: between two frames, where
// GetDeviceRemovedReason says so, and under the placeholder's first map, which answers before the
// device says anything. One line names it; the frames are the application's own from then on,
// with nothing more on the device; the context's reference and every texture go back at the
// session's end; and the next session, on the application's new device, has its panels again.
TEST(WineDeviceLoss, aLostDirect3D11DeviceIsLeftAloneUntilTheNextSession) {
    removeDataFolder();
    WineApp app;
    std::vector<std::unique_ptr<TextureDouble>> images; // the runtime's swapchains'
    app.runtime.makeTexture = [&](uint32_t width, uint32_t height) {
        images.push_back(std::make_unique<TextureDouble>(width, height, false));
        return images.back().get();
    };
    app.runtime.freeTexture = [](ID3D11Texture2D*) {
    };
    ASSERT_TRUE(app.startLayer()) << app.failure;
    const auto framesPass = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(app.frame(), XR_SUCCESS);
            const SubmittedFrame& submitted = app.runtime.frames.back();
            EXPECT_EQ(submitted.address, &app.application.info) << "the application's own frame";
            EXPECT_EQ(submitted.layers.size(), 1u);
        }
    };
    struct Loss {
        HRESULT reason;
        bool saysSo; // GetDeviceRemovedReason names it at once
        const char* named;
        std::vector<std::string> calledAfter;
    };
    const Loss losses[] = {
        {DXGI_ERROR_DEVICE_HUNG, true, "DXGI_ERROR_DEVICE_HUNG", {}},
        {DXGI_ERROR_DEVICE_RESET, false, "DXGI_ERROR_DEVICE_REMOVED", {"Map"}},
    };
    size_t lines = 0;
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.named);
        DeviceDouble device;
        XrGraphicsBindingD3D11KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr, &device};
        ASSERT_EQ(app.createSession(&binding), XR_SUCCESS);
        EXPECT_EQ(device.context.references, 2u) << "the layer's reference";
        if (loss.saysSo) {
            ASSERT_TRUE(app.frames(3));
            ASSERT_EQ(app.runtime.frames.back().quads().size(), 2u);
            device.lose(loss.reason);
        } else {
            device.context.lost = true;
            ASSERT_EQ(app.frame(), XR_SUCCESS); // new swapchains sit a frame out
        }
        framesPass(3);
        EXPECT_EQ(logMessages().back(),
                  std::string("ERROR: el dispositivo D3D11 se perdio (") + loss.named +
                      "): los paneles quedan fuera de los frames hasta la proxima sesion.");
        EXPECT_EQ(linesStarting("ERROR: el dispositivo"), ++lines);
        ASSERT_EQ(app.destroySession(), XR_SUCCESS);
        EXPECT_EQ(device.context.callsAfterLoss, loss.calledAfter);
        EXPECT_EQ(device.context.references, 1u) << "the layer's reference given back";
        EXPECT_EQ(device.texturesHeld(), 0u) << "the layer's textures given back";
        EXPECT_EQ(device.unexpectedCalls, std::vector<std::string>{});
        EXPECT_EQ(device.context.unexpectedCalls, std::vector<std::string>{});
    }

    DeviceDouble fresh;
    XrGraphicsBindingD3D11KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr, &fresh};
    ASSERT_EQ(app.createSession(&binding), XR_SUCCESS);
    ASSERT_TRUE(app.frames(3));
    EXPECT_EQ(app.runtime.frames.back().quads().size(), 2u) << "the panels are back";
    app.stop();
    EXPECT_EQ(linesStarting("ERROR: el dispositivo"), lines);
    EXPECT_EQ(fresh.texturesHeld(), 0u);
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}
