// The panel's picture kept on the device: what the runtime receives is exactly what the design's
// two-pass copy (the picture into `pixels`, `pixels` into the image) would give, while the
// picture's bytes cross the CPU once, and not at all in a frame that takes no picture.
#include <filesystem>
#include <random>

#include "host/harness.h"
#include "support/expected_picture.h"
#include "support/regions.h"
#include "support/shortcut.h"

namespace {

// The design's algorithm, in plain: each panel's picture as `pixels` would hold it.
struct ModelPanel {
    PanelId id = 0;
    uint32_t width = 800, height = 450;
    std::vector<uint8_t> pixels;
    bool hasSource = false;
    bool editing = false;
    bool anchored = false;

    void repaint() { pixels = placeholderPixels(id, width, height, editing, anchored); }
    static uint32_t side(uint32_t requested, uint32_t largest) {
        uint32_t value = std::min(std::max(requested, 128u), largest);
        return value % 2 == 1 ? value + 1 : value;
    }
    // One frame's look at the region, as the frame source takes a picture.
    void poll(const PanelFrameHeader& header, const uint8_t* picture) {
        if (header.magic != frame_source::magic) {
            return;
        }
        if (header.active == 0) {
            if (hasSource) {
                hasSource = false;
                repaint();
            }
            return;
        }
        const uint32_t w = header.pictureWidth, h = header.pictureHeight;
        if (w < 64 || h < 64 || w > 1024 || h > 600 || header.sequence == 0xFFFFFFFF) {
            return;
        }
        const uint32_t tw = side(w, 1024), th = side(h, 600);
        if ((tw > width ? tw - width : width - tw) > 8 ||
            (th > height ? th - height : height - th) > 8) {
            width = tw;
            height = th;
            repaint();
        }
        takePicture(pixels, width, height, picture, w, h);
        hasSource = true;
    }
};

struct Publication {
    uint32_t width, height;
};
const Publication sizes[] = {{800, 450}, {796, 446}, {808, 458}, {640, 360}, {1024, 600},
                             {100, 100}, {129, 200}, {63, 100},  {1025, 600}};

} // namespace

class DevicePicture : public LayerHarness {
protected:
    void SetUp() override {
        telemetry.standard();
        for (int p = 0; p < 2; ++p) {
            model[p].id = p;
            model[p].repaint();
        }
    }
    FrameSourceRegion regions[2] = {FrameSourceRegion(frame_source::mainRegionName),
                                    FrameSourceRegion(frame_source::inputsRegionName)};
    TelemetryRegion telemetry;
    ModelPanel model[2];
    PanelId active = panelMain;

    static ::testing::AssertionResult sameImage(const std::vector<uint8_t>& shown,
                                                const ModelPanel& expected) {
        if (shown == expected.pixels) {
            return ::testing::AssertionSuccess();
        }
        if (shown.size() != expected.pixels.size()) {
            return ::testing::AssertionFailure()
                   << shown.size() << " bytes, not " << expected.pixels.size();
        }
        for (size_t at = 0; at < shown.size(); ++at) {
            if (shown[at] != expected.pixels[at]) {
                return ::testing::AssertionFailure()
                       << "pixel (" << at / 4 % expected.width << ", " << at / 4 / expected.width
                       << ") byte " << at % 4 << ": " << int(shown[at]) << ", not "
                       << int(expected.pixels[at]);
            }
        }
        return ::testing::AssertionSuccess();
    }
    // The shortcut's three moments, the first two each in a frame of its own; the model has
    // taken the shortcut's effect already, which the first frame shows.
    void driversShortcut(int key, int step) {
        const auto moments = shortcutMoments(key);
        for (size_t i = 0; i < moments.size(); ++i) {
            for (const KeyChange& change : moments[i]) {
                machine().keys[size_t(change.key)] = change.down;
            }
            if (i + 1 < moments.size()) {
                checkedFrame(step);
            }
        }
    }
    PanelFrameHeader header(int p) const {
        PanelFrameHeader read{};
        std::memcpy(&read, regions[p].bytes->data(), sizeof read);
        return read;
    }
    // One frame, and the model's view of it; then what each shown panel's image holds.
    void checkedFrame(int step) {
        frame();
        for (int p = 0; p < 2; ++p) {
            model[p].poll(header(p), regions[p].bytes->data() + frame_source::pictureOffset);
            if (lastQuad(p) != nullptr) {
                ASSERT_TRUE(sameImage(textureBytes(p), model[p]))
                    << "panel " << p << " at step " << step << " editing " << model[p].editing
                    << " anchored " << model[p].anchored << " active " << active << "\n"
                    << [&] {
                           std::string text;
                           const auto all = log();
                           for (size_t i = all.size() > 12 ? all.size() - 12 : 0; i < all.size();
                                ++i) {
                               text += all[i] + "\n";
                           }
                           return text;
                       }();
            }
        }
    }
};

TEST_F(DevicePicture, theRuntimeReceivesWhatTheTwoPassCopyWouldGiveThroughAnyStory) {
    // Every way a panel's picture may go: on a Direct3D 11 device, the design's own when the
    // device refuses the layer's textures, and on a Direct3D 12 device.
    struct Story {
        unsigned seed;
        bool designsPath;
        Binding api;
    };
    for (const auto& [seed, designsPath, api] :
         {Story{1u, false, Binding::d3d11}, Story{2u, false, Binding::d3d11},
          Story{3u, true, Binding::d3d11}, Story{4u, false, Binding::d3d12},
          Story{5u, false, Binding::d3d12}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (designsPath ? ", the design's path" : ""));
        std::mt19937 random(seed);
        machine().refuseTextures = designsPath;
        binding = api;
        layerState = LayerState{};
        regions[0].header(800, 450, 1, 0);
        regions[1].header(800, 450, 1, 0);
        for (int p = 0; p < 2; ++p) {
            model[p] = ModelPanel{};
            model[p].id = p;
            model[p].repaint();
        }
        active = panelMain;
        std::filesystem::remove_all(dataFolder()); // each story starts with the default panels
        start();
        checkedFrame(0);
        for (int step = 1; step < 200; ++step) {
            const int p = int(random() % 2);
            switch (random() % 8) {
            case 0:
            case 1: { // a new picture, of a size in or out of tolerance or range
                const Publication size = sizes[random() % std::size(sizes)];
                regions[p].picture(std::min(size.width, 1024u), std::min(size.height, 600u),
                                   uint8_t(random()));
                const uint32_t sequence = random() % 6 == 0 ? 0xFFFFFFFFu : uint32_t(random());
                const uint32_t magic = random() % 10 == 0 ? 0x31525654u : frame_source::magic;
                regions[p].header(size.width, size.height, sequence, 1, 0xFFFFFFFF, magic);
                break;
            }
            case 2: // the writer stops, or comes back
                regions[p].set(0x08, header(p).active == 0 ? 1 : 0);
                break;
            case 3: // edit mode on or off for the active panel; on, it frees it from the car
                model[active].editing = !model[active].editing;
                model[active].anchored = model[active].anchored && !model[active].editing;
                model[active].repaint();
                driversShortcut('D', step);
                break;
            case 4: // the other panel becomes the active one
                active = 1 - active;
                model[active].repaint();
                driversShortcut('X', step);
                break;
            case 5: // a double click: in edit mode it fixes the panel to the car, or frees it
                for (int click = 0; click < 2; ++click) {
                    press({vk::leftButton});
                    checkedFrame(step);
                    release({vk::leftButton});
                    if (click == 1 && model[active].editing) {
                        model[active].anchored = !model[active].anchored;
                        model[active].repaint();
                    }
                    checkedFrame(step);
                }
                wait(500);
                break;
            case 6: // the runtime keeps an image past the wait
                runtime.fail("xrWaitSwapchainImage", XR_TIMEOUT_EXPIRED, 1, int(random() % 2));
                break;
            default:
                break;
            }
            checkedFrame(step);
        }
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        runtime.faults.clear();
    }
}

// The bytes a frame moves on the CPU, on either graphics API: one picture per shown panel when
// it takes a picture, none in a frame that takes none, and a placeholder once when it is
// painted; the device writes each shown panel's image in every frame all the same.
class BytesMoved : public DevicePicture, public ::testing::WithParamInterface<Binding> {
protected:
    struct Moved {
        uint64_t cpuBytes; // into memory the device reads, by a map or UpdateSubresource
        int imageWrites;   // into the runtime's images, by the device
        bool operator==(const Moved&) const = default;
    };
    static uint64_t cpuBytes() { return world().mappedBytesWritten + world().uploadedBytes; }
    static int imageWrites() {
        int writes = 0;
        for (const auto& [texture, record] : world().textures) {
            writes += record.layers ? 0 : record.writes;
        }
        for (const auto& [resource, record] : world().d3d12.resources) {
            writes += record.layers || !record.texture ? 0 : record.writes;
        }
        return writes;
    }
    Moved movedInAFrame() {
        const Moved before{cpuBytes(), imageWrites()};
        const int executions = world().d3d12.executions;
        EXPECT_EQ(frame(), XR_SUCCESS);
        EXPECT_EQ(lastFrame().quads().size(), 2u);
        // Direct3D 12: one submission per panel, before its image is released.
        EXPECT_EQ(world().d3d12.executions - executions, binding == Binding::d3d12 ? 2 : 0);
        return {cpuBytes() - before.cpuBytes, imageWrites() - before.imageWrites};
    }
    static platform::host::HostPlatform& world() { return platform::host::world(); }
};

TEST_P(BytesMoved, eachPictureCrossesTheCpuOnceAndAFrameThatTakesNoneMovesNoBytes) {
    binding = GetParam();
    regions[0].publish(1024, 600);
    regions[1].publish(640, 360);
    start();
    frames(3); // the swapchains follow the pictures
    EXPECT_EQ(movedInAFrame(), (Moved{(1024 * 600 + 640 * 360) * 4, 2}));
    struct Untaken {
        const char* what;
        std::function<void()> make;
    };
    const Untaken untaken[] = {
        {"the forbidden sequence",
         [&] {
             regions[0].set(0x0C, 0xFFFFFFFF);
         }},
        {"a size out of range",
         [&] {
             regions[0].set(0x10, 1025);
         }},
        {"a wrong magic",
         [&] {
             regions[0].set(0x00, 0x31525654);
         }},
        {"an inactive writer",
         [&] {
             regions[0].set(0x08, 0);
         }},
    };
    for (const Untaken& c : untaken) {
        SCOPED_TRACE(c.what);
        regions[0].publish(1024, 600);
        regions[1].header(640, 360, 1, 0);
        frame();
        c.make();
        frame(); // the inactive writer's placeholder is painted, and taken to the device once
        EXPECT_EQ(movedInAFrame(), (Moved{0, 2})) << "only the device copies the picture it has";
    }
    const uint64_t before = cpuBytes();
    shortcut('D'); // Main's placeholder turns orange: painted once, taken to the device once
    EXPECT_EQ(cpuBytes() - before, uint64_t(1024) * 600 * 4);
    EXPECT_EQ(world().d3d12.fenceWaits, 0) << "a device keeping up is never waited for";
}

INSTANTIATE_TEST_SUITE_P(BothApis, BytesMoved, ::testing::Values(Binding::d3d11, Binding::d3d12),
                         [](const auto& instance) {
                             return instance.param == Binding::d3d11 ? "d3d11" : "d3d12";
                         });

// A device that refuses the layer's own textures, or their map, leaves the panel on the
// design's own path, with one line.
TEST_F(DevicePicture, withoutTexturesOfItsOwnThePanelTakesTheDesignsPath) {
    machine().refuseTextures = true;
    regions[0].publish(800, 450, 1, 5);
    start();
    EXPECT_EQ(lastLine("AVISO: Panel[0]"),
              "AVISO: Panel[0] no pudo crear sus texturas: su imagen pasa por UpdateSubresource.");
    frames(2);
    EXPECT_EQ(platform::host::layerTextures(), 0);
    const std::vector<uint8_t> shown = textureBytes(panelMain);
    ASSERT_EQ(shown.size(), size_t(800) * 450 * 4);
    EXPECT_TRUE(isPicturePixel(shown.data() + (size_t(200) * 800 + 300) * 4, 300 % 256, 200, 5));
    ASSERT_EQ(destroySession(), XR_SUCCESS);

    machine().refuseTextures = false;
    machine().refuseMaps = true;
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(2);
    EXPECT_EQ(lastLine("AVISO: Panel[0]"),
              "AVISO: Panel[0] no pudo mapear su textura: su imagen pasa por UpdateSubresource.");
    EXPECT_EQ(lastLine("AVISO: Panel[1]"),
              "AVISO: Panel[1] no pudo mapear su textura: su imagen pasa por UpdateSubresource.")
        << "Inputs' placeholder goes to its picture through the same map";
    EXPECT_EQ(platform::host::layerTextures(), 0);
    EXPECT_EQ(textureBytes(panelMain), shown);
}

// The layer's own textures come with each swapchain and go with it, and at the session's end.
TEST_F(DevicePicture, theTexturesOfItsOwnLiveAsLongAsTheirSwapchain) {
    start();
    EXPECT_EQ(platform::host::layerTextures(), 4);
    regions[0].publish(640, 360);
    frames(2);
    EXPECT_EQ(platform::host::layerTextures(), 4) << "the 800 x 450 ones of Main released";
    for (const auto& [texture, record] : machine().textures) {
        if (record.layers) {
            EXPECT_EQ(record.format, 91);
        }
    }
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(platform::host::layerTextures(), 0);
}

// A runtime that lists only RGBA formats gets the pictures and the placeholder with red and
// blue the other way round, in the one pass that sets alpha.
TEST_F(DevicePicture, anRgbaSwapchainGetsRedAndBlueSwappedInTheSamePass) {
    runtime.swapchainFormats = {29, 28};
    regions[0].publish(800, 450, 1, 5);
    start();
    EXPECT_EQ(layerState.swapchainFormat, 29);
    frames(2);
    const std::vector<uint8_t> main = textureBytes(panelMain);
    const std::vector<uint8_t> inputs = textureBytes(panelInputs);
    ASSERT_EQ(main.size(), size_t(800) * 450 * 4);
    ASSERT_EQ(inputs.size(), main.size());
    const uint8_t* pixel = main.data() + (size_t(200) * 800 + 300) * 4;
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4),
              (std::vector<uint8_t>{5, 200, 300 % 256, 255}))
        << "R, G, B, A of the picture's B = x, G = y, R = seed";
    const uint8_t* sky = inputs.data() + (size_t(225) * 800 + 400) * 4;
    EXPECT_EQ(std::vector<uint8_t>(sky, sky + 4), (std::vector<uint8_t>{16, 192, 240, 255}))
        << "the sky-blue placeholder as R, G, B, A";
    const uint64_t mapped = machine().mappedBytesWritten;
    frame();
    EXPECT_EQ(machine().mappedBytesWritten - mapped, uint64_t(800) * 450 * 4) << "once a frame";
}

// A picture that carries its own transparency (flag bit 0) reaches the image with its alpha
// scaled by the panel's opacity, and its quad blends by it, on every way a picture goes; the
// other bits of the flags change nothing.
class OwnAlpha : public DevicePicture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        const std::string path = GetParam();
        binding = path == std::string("d3d12") ? Binding::d3d12 : Binding::d3d11;
        machine().refuseTextures = path == std::string("design");
    }
    // Main's picture: B = x, G = y, R = 5, its alpha running 0 to 255 along each row.
    void publish(uint32_t flags) {
        regions[0].picture(256, 128, 5);
        for (uint32_t y = 0; y < 128; ++y) {
            for (uint32_t x = 0; x < 256; ++x) {
                regions[0].put(frame_source::pictureOffset + (size_t(y) * 256 + x) * 4 + 3,
                               uint8_t(x));
            }
        }
        regions[0].header(256, 128, 1);
        regions[0].set(0x04, flags);
    }
    void expectShown(uint8_t opacity, bool ownAlpha) {
        const std::vector<uint8_t> shown = textureBytes(panelMain);
        ASSERT_EQ(shown.size(), size_t(256) * 128 * 4);
        int wrong = 0;
        for (uint32_t y = 0; y < 128; ++y) {
            for (uint32_t x = 0; x < 256; ++x) {
                const uint8_t alpha =
                    ownAlpha ? uint8_t(std::lround(x * opacity / 255.0)) : opacity;
                const uint8_t expected[4] = {uint8_t(x), uint8_t(y), 5, alpha};
                wrong += std::memcmp(shown.data() + (size_t(y) * 256 + x) * 4, expected, 4) != 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        ASSERT_NE(lastQuad(panelMain), nullptr);
        EXPECT_EQ(lastQuad(panelMain)->layerFlags,
                  ownAlpha || opacity < 255 ? XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                                  XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT
                                            : 0u);
    }
};

TEST_P(OwnAlpha, thePicturesAlphaIsItsTransparencyScaledByTheOpacity) {
    publish(frame_source::flagOwnAlpha);
    start();
    frames(3);
    expectShown(255, true);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    writeConfig(panelMain, "mode=world\r\nscale=1\r\nopacity=0.5\r\n");
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(3);
    expectShown(128, true);
    regions[0].set(0x04, ~(frame_source::flagOwnAlpha | frame_source::flagNewPicturesOnly));
    frame();
    expectShown(128, false);
}

TEST_P(OwnAlpha, withoutTheFlagThePictureIsOpaqueWhateverItsAlpha) {
    publish(0);
    start();
    frames(3);
    expectShown(255, false);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, OwnAlpha, ::testing::Values("d3d11", "design", "d3d12"),
                         [](const auto& instance) { return std::string(instance.param); });

// An app that changes the sequence with every new picture and says so (flag bit 1): a frame
// whose picture is not new moves no byte on the CPU, the device still writes each image, and a
// painted placeholder brings one more take.
TEST_P(BytesMoved, withTheFlagOfNewPicturesOnlyAnOldPictureIsNotTakenAgain) {
    binding = GetParam();
    regions[0].publish(1024, 600);
    regions[0].set(0x04, frame_source::flagNewPicturesOnly);
    regions[1].publish(640, 360);
    regions[1].set(0x04, frame_source::flagNewPicturesOnly);
    start();
    frames(3);
    EXPECT_EQ(movedInAFrame(), (Moved{0, 2})) << "both taken while the swapchains followed";
    regions[0].set(0x0C, 2); // a new picture of Main's
    EXPECT_EQ(movedInAFrame(), (Moved{1024 * 600 * 4, 2}));
    EXPECT_EQ(movedInAFrame(), (Moved{0, 2}));
    shortcut('D'); // Main's orange placeholder, then its picture over it once more
    EXPECT_EQ(movedInAFrame(), (Moved{0, 2}));
    std::vector<uint8_t> expected = placeholderPixels(panelMain, 1024, 600, true, false);
    takePicture(expected, 1024, 600, regions[0].bytes->data() + frame_source::pictureOffset, 1024,
                600);
    EXPECT_EQ(textureBytes(panelMain), expected);
}

// A writer that moves on while the layer copies: the picture is taken again in the next frame,
// so a torn copy is shown for one frame at most.
TEST_F(DevicePicture, aPictureThatChangedDuringItsCopyIsTakenAgainInTheNextFrame) {
    regions[0].publish(800, 450, 1, 1);
    regions[0].set(0x04, frame_source::flagNewPicturesOnly);
    start();
    frames(2);
    const auto taken = [&] {
        const uint64_t before = machine().mappedBytesWritten;
        frame();
        return (machine().mappedBytesWritten - before) / (800 * 450 * 4);
    };
    EXPECT_EQ(taken(), 0u);
    machine().onMap = [&] {
        regions[0].picture(800, 450, 7); // the next picture, written during the copy
        regions[0].set(0x0C, 3);
        machine().onMap = nullptr;
    };
    regions[0].set(0x0C, 2);
    EXPECT_EQ(taken(), 1u);
    EXPECT_EQ(taken(), 1u) << "the sequence moved during the copy";
    EXPECT_EQ(taken(), 0u);
    std::vector<uint8_t> expected = placeholderPixels(panelMain, 800, 450);
    takePicture(expected, 800, 450, regions[0].bytes->data() + frame_source::pictureOffset, 800,
                450);
    EXPECT_EQ(textureBytes(panelMain), expected);
}
