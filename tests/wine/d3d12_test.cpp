// Direct3D 12 on a real device (Wine's d3d12, on a Vulkan driver): the Windows backend's calls
// and the panel logic on top of them, a picture written with padded rows going through the
// layer's upload buffer and picture texture into an image in RENDER_TARGET and read back
// through a readback buffer byte for byte, for each format the layer may choose; then the real
// DLL in a Direct3D 12 session, with the companion app's picture published from another process.
#include "platform/windows/win32.h"

#include <d3d12.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "layer/layer_state.h"
#include "panels/device/capture.h"
#include "panels/device/d3d12.h"
#include "panels/device_picture.h"
#include "panels/frame_source_layout.h"
#include "panels/placeholder.h"
#include "platform/platform_d3d12.h"
#include "support/d3d12_device.h"
#include "support/loader.h"
#include "support/placeholder_colours.h"
#include "support/png.h"
#include "support/wine_support.h"
#include "wine/d3d12_double.h"

namespace d3d = platform::d3d12;
using d3d::ResourceState;

namespace {

// Upper limit for the fence wait in runOnDevice, so a device that never finishes makes that helper
// return false instead of holding up the test run.
constexpr uint32_t waitMs = 5000;

// One device for the whole program: a Wine process makes it once, in about a quarter second.
D3D12Device& real() {
    // The lambda runs once, on the first call, and its result is kept even when create fails. So
    // the skip message is printed once, and each later test sees the same failed device rather
    // than trying again.
    static D3D12Device made = [] {
        D3D12Device device;
        if (!device.create()) {
            std::printf("%s; the Direct3D 12 suite is skipped.\n", device.missing.c_str());
        }
        return device;
    }();
    return made;
}

// A swapchain image as a runtime makes it: a render target, handed out in RENDER_TARGET.
ID3D12Resource* createImage(uint32_t width, uint32_t height, int64_t format) {
    return d3d::createTexture(real().device, width, height, format, ResourceState::renderTarget);
}

// Records on a list of its own, executes it and waits for the device.
template <class Record>
bool runOnDevice(Record record) {
    ID3D12Device* device = real().device;
    ID3D12CommandAllocator* allocator = d3d::createAllocator(device);
    ID3D12GraphicsCommandList* list =
        allocator != nullptr ? d3d::createCommandList(device, allocator) : nullptr;
    ID3D12Fence* fence = d3d::createFence(device);
    bool done = list != nullptr && fence != nullptr && d3d::resetAllocator(allocator) &&
                d3d::resetCommandList(list, allocator);
    if (done) {
        record(list);
        done = bool(d3d::closeCommandList(list));
    }
    if (done) {
        d3d::execute(real().queue, list);
        done = d3d::signal(real().queue, fence, 1) && d3d::waitForFence(fence, 1, waitMs);
    }
    if (fence != nullptr) {
        d3d::releaseFence(fence);
    }
    if (list != nullptr) {
        d3d::releaseCommandList(list);
    }
    if (allocator != nullptr) {
        d3d::releaseAllocator(allocator);
    }
    return done;
}

// What a texture in `state` holds, rows tightly packed, through a readback buffer.
std::vector<uint8_t> readBack(ID3D12Resource* texture, ResourceState state, uint32_t width,
                              uint32_t height, int64_t format) {
    // Device rows must start on aligned offsets, so the buffer's rows are longer than the
    // picture's: 130 pixels take 520 bytes and get a pitch of 768, 800 pixels take 3200 and get
    // 3328, while the 2560 bytes of 640 pixels need no padding. Four bytes per pixel are assumed
    // throughout.
    const d3d::Footprint footprint{
        0, format, width, height,
        uint32_t(d3d::alignUp(uint64_t(width) * 4, d3d::rowPitchAlignment))};
    ID3D12Resource* buffer = d3d::createBuffer(real().device, uint64_t(footprint.rowPitch) * height,
                                               d3d::Heap::readback);
    if (buffer == nullptr) {
        return {};
    }
    std::vector<uint8_t> rows;
    const bool copied = runOnDevice([&](ID3D12GraphicsCommandList* list) {
        // The texture goes to COPY_SOURCE and returns to the caller's state, so `state` must be
        // the one it is really in. Afterwards it can be read again or used as if nothing had
        // happened.
        d3d::transition(list, texture, state, ResourceState::copySource);
        d3d::copyTextureToBuffer(list, buffer, footprint, texture);
        d3d::transition(list, texture, ResourceState::copySource, state);
    });
    // The memory is mapped only once the copy has finished on the device. On failure `rows` stays
    // empty, which callers notice through the size check in sameBytes or their own assertion on
    // the size.
    const uint8_t* memory = copied ? d3d::mapBuffer(buffer) : nullptr;
    if (memory != nullptr) {
        rows.resize(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
            // Takes the picture's part of each row and leaves the padding behind: for 130 pixels,
            // 520 bytes out of every 768.
            std::memcpy(rows.data() + size_t(y) * width * 4,
                        memory + size_t(y) * footprint.rowPitch, size_t(width) * 4);
        }
        d3d::unmapBuffer(buffer);
    }
    d3d::releaseResource(buffer);
    return rows;
}

// The frame source's picture: B = x, G = y, R = seed, A = 7.
std::vector<uint8_t> sourcePicture(uint32_t width, uint32_t height, uint8_t seed) {
    std::vector<uint8_t> picture(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = picture.data() + (size_t(y) * width + x) * 4;
            // The coordinates wrap at 256: x = 300 would give 44, and y = 86 gives 258, stored as
            // 2. Neighbouring pixels still differ, so a shifted or skewed row shows up in the
            // comparison.
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y * 3);
            pixel[2] = seed;
            // An alpha other than 255 tells the two kinds of copy apart: the plain platform copies
            // must keep the 7, while the panel logic must turn it into 255.
            pixel[3] = 7;
        }
    }
    return picture;
}

::testing::AssertionResult sameBytes(const std::vector<uint8_t>& shown,
                                     const std::vector<uint8_t>& expected, uint32_t width) {
    // Sizes are compared first so that one index is valid in both vectors below. An empty result
    // from a failed readBack also ends here, with a readable message.
    if (shown.size() != expected.size()) {
        return ::testing::AssertionFailure() << shown.size() << " bytes, not " << expected.size();
    }
    for (size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] != expected[at]) {
            // Turns the byte offset back into a pixel. With a width of 130, offset 525 is in pixel
            // 131, which is (1, 1), at byte 1. Only the first difference is reported.
            return ::testing::AssertionFailure()
                   << "pixel (" << at / 4 % width << ", " << at / 4 / width << ") byte " << at % 4
                   << ": " << int(shown[at]) << ", not " << int(expected[at]);
        }
    }
    return ::testing::AssertionSuccess();
}

// One row of the table both copy tests loop over: the format number, the order of its colour
// bytes, and the typeless format it can be copied to and from.
struct Format {
    int64_t format;
    // True when red is stored first. The source picture has blue first, so the panel test then
    // expects bytes 0 and 2 swapped.
    bool rgba;
    int64_t typeless; // of its family, as some runtimes make their images
};
// 91 and 87 store blue first and share the typeless family 90. 29 stores red first and belongs to
// family 27, so it is the row that exercises the swap of the colour bytes.
const Format formats[] = {{91, false, 90}, {87, false, 90}, {29, true, 27}};

} // namespace

// Fixture for the tests on the shared device. A skip in SetUp keeps the test body from running, so
// the bodies use the device and queue without checking them again.
class WineD3D12 : public ::testing::Test {
protected:
    void SetUp() override {
        if (real().queue == nullptr) {
            GTEST_SKIP() << real().missing;
        }
    }
};

// The platform calls alone: rows 768 bytes apart for a 130-pixel picture, a footprint at the
// buffer's second slot, then the texture into an image, typed and typeless, and back.
TEST_F(WineD3D12, theCopiesThroughAnUploadBufferKeepEveryByte) {
    constexpr uint32_t width = 130, height = 200;
    const uint32_t pitch = uint32_t(d3d::alignUp(width * 4, d3d::rowPitchAlignment));
    // The second picture starts at the next offset allowed for a placed footprint. Here 768 * 200
    // = 153600 is already a multiple of the 512 that Direct3D 12 asks for, so the slot is exactly
    // that long.
    const uint64_t slot = d3d::alignUp(uint64_t(pitch) * height, d3d::placementAlignment);
    // Makes sure the case has padding at all: 520 bytes of pixels in 768. With a width whose rows
    // needed none, mixing up pitch and row length would go unnoticed.
    ASSERT_EQ(pitch, 768u);
    for (const Format& f : formats) {
        SCOPED_TRACE("format " + std::to_string(f.format));
        // Created in COPY_DEST, the state the first copy needs, so the list below begins with that
        // copy and no barrier.
        ID3D12Resource* picture =
            d3d::createTexture(real().device, width, height, f.format, ResourceState::copyDest);
        // Room for two slots, of which only the second receives the picture. The first keeps the
        // 0xCD filler, so a copy that ignored the footprint's offset would bring filler into the
        // texture and fail the comparison.
        ID3D12Resource* upload = d3d::createBuffer(real().device, slot * 2, d3d::Heap::upload);
        ID3D12Resource* image = createImage(width, height, f.format);
        ID3D12Resource* typeless = createImage(width, height, f.typeless);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(upload, nullptr);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(typeless, nullptr);
        uint8_t* memory = d3d::mapBuffer(upload);
        ASSERT_NE(memory, nullptr);
        // The seed comes from the format number, so the three rounds use different pictures: 91,
        // 87 and 29 in the third byte.
        const std::vector<uint8_t> rows = sourcePicture(width, height, uint8_t(f.format));
        std::memset(memory, 0xCD, slot * 2); // the padding must never reach the texture
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(memory + slot + size_t(y) * pitch, rows.data() + size_t(y) * width * 4,
                        size_t(width) * 4);
        }
        // The buffer is still mapped while the device reads it, which Direct3D 12 allows for
        // upload heaps. It is unmapped after the comparisons.
        ASSERT_TRUE(runOnDevice([&](ID3D12GraphicsCommandList* list) {
            d3d::copyBufferToTexture(list, picture, upload, {slot, f.format, width, height, pitch},
                                     width, height);
            // One transition is enough for both targets, because the picture stays in COPY_SOURCE
            // while the loop copies it twice.
            d3d::transition(list, picture, ResourceState::copyDest, ResourceState::copySource);
            for (ID3D12Resource* target : {image, typeless}) {
                d3d::transition(list, target, ResourceState::renderTarget, ResourceState::copyDest);
                // A texture copy moves the bits without conversion, which is why the typed picture
                // can go into a typeless image of its family and still compare equal byte for
                // byte.
                d3d::copyTexture(list, target, picture);
                // Each image goes back to RENDER_TARGET, the state in which it was handed out and
                // which readBack is told below.
                d3d::transition(list, target, ResourceState::copyDest, ResourceState::renderTarget);
            }
        }));
        EXPECT_TRUE(sameBytes(readBack(image, ResourceState::renderTarget, width, height, f.format),
                              rows, width));
        EXPECT_TRUE(
            sameBytes(readBack(typeless, ResourceState::renderTarget, width, height, f.typeless),
                      rows, width))
            << "a typeless image of the same family";
        d3d::unmapBuffer(upload);
        for (ID3D12Resource* resource : {picture, upload, image, typeless}) {
            d3d::releaseResource(resource);
        }
    }
}

// The layer's own panel logic on the device, through doubles that hold it to Direct3D 12's
// placement rules, which vkd3d does not check: the placeholder, then pictures smaller than the
// panel (the strips keep the placeholder), several frames in flight through the slots, and a
// frame that takes no picture, each into the next of three images. At an odd height as well: its
// slots of rows 768 bytes apart keep to 512 only if the slot's size is rounded up to it.
TEST_F(WineD3D12, thePanelLogicPutsEachPictureIntoTheImages) {
    struct Size {
        uint32_t width, height, shownWidth, shownHeight;
    };
    for (const Size size : {Size{130, 200, 126, 196}, Size{130, 201, 126, 197}}) {
        const auto [width, height, shownWidth, shownHeight] = size;
        for (const Format& f : formats) {
            SCOPED_TRACE("format " + std::to_string(f.format) + ", " + std::to_string(width) + "x" +
                         std::to_string(height));
            layerState = LayerState{};
            layerState.swapchainFormat = f.format;
            layerState.swapchainRgba = f.rgba;
            DeviceDouble12 doubled(real().device, real().queue);
            const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                                    &doubled, &doubled.queue};
            const XrSessionCreateInfo session{XR_TYPE_SESSION_CREATE_INFO, &binding};
            ASSERT_EQ(captureDevice(&session), Capture::taken);
            PanelState& panel = layerState.panels[panelInputs];
            panel.id = panelInputs;
            panel.width = width;
            panel.height = height;
            ID3D12Resource* images[3] = {};
            auto* listed =
                reinterpret_cast<XrSwapchainImageD3D12KHR*>(swapchainImageArray(panel, 3));
            for (ID3D12Resource*& image : images) {
                image = createImage(width, height, f.format);
                ASSERT_NE(image, nullptr);
                (listed++)->texture = image;
            }
            paintPlaceholder(panel, false, false);
            createDevicePicture(panel);
            ASSERT_NE(std::any_cast<Panel12>(&panel.device.objects)->picture.texture, nullptr);

            std::vector<uint8_t> shown[3];
            for (uint32_t frame = 0; frame < 7; ++frame) {
                const uint8_t seed = uint8_t(40 + frame);
                const std::vector<uint8_t> picture = sourcePicture(shownWidth, shownHeight, seed);
                if (frame < 6) {
                    ASSERT_EQ(takePictureOnDevice(panel, picture.data(), shownWidth, shownHeight),
                              Take::taken);
                }
                writePictureInto(panel, frame % 3);
                // What `pixels` would hold by the design's two passes.
                std::vector<uint8_t> expected = panel.pixels;
                for (uint32_t y = 0; y < shownHeight; ++y) {
                    for (uint32_t x = 0; x < shownWidth; ++x) {
                        const uint8_t* from = picture.data() + (size_t(y) * shownWidth + x) * 4;
                        uint8_t* to = expected.data() + (size_t(y) * width + x) * 4;
                        const uint8_t last = uint8_t(frame < 6 ? seed : seed - 1);
                        to[0] = f.rgba ? last : from[0];
                        to[1] = from[1];
                        to[2] = f.rgba ? from[0] : last;
                        to[3] = 255;
                    }
                }
                shown[frame % 3] = expected;
            }
            waitForDeviceWork();
            for (uint32_t i = 0; i < 3; ++i) {
                SCOPED_TRACE("image " + std::to_string(i));
                EXPECT_TRUE(sameBytes(
                    readBack(images[i], ResourceState::renderTarget, width, height, f.format),
                    shown[i], width));
            }
            releasePanelDevice(panel, true);
            endDeviceSession(true);
            EXPECT_FALSE(layerState.device.objects.has_value()) << "the fence given back";
            EXPECT_EQ(doubled.objectsHeld(), 0u);
            EXPECT_EQ(doubled.refusals, std::vector<std::string>{});
            EXPECT_EQ(doubled.unexpectedCalls, std::vector<std::string>{});
            for (ID3D12Resource* image : images) {
                d3d::releaseResource(image);
            }
        }
    }
}

// The Windows fence wait tells a time-out from the value reached: a fence that never gets there
// costs the wait its bound and answers false; one signalled in time answers true.
TEST_F(WineD3D12, theFenceWaitTellsATimeOutFromTheValueReached) {
    ID3D12Fence* fence = d3d::createFence(real().device);
    ASSERT_NE(fence, nullptr);
    const double start = secondsSinceStart();
    EXPECT_FALSE(d3d::waitForFence(fence, 1, 50)) << "a value never signalled";
    const double waited = secondsSinceStart() - start;
    EXPECT_GE(waited, 0.045);
    EXPECT_LT(waited, 1.0);
    ASSERT_TRUE(d3d::signal(real().queue, fence, 1));
    EXPECT_TRUE(d3d::waitForFence(fence, 1, waitMs));
    EXPECT_EQ(d3d::completedValue(fence), 1u);
    d3d::releaseFence(fence);
}

namespace {

// What the device's objects and the layer's hold of it, once the test's own reference is gone.
ULONG references(ID3D12Device* device) {
    device->AddRef();
    return device->Release();
}

// Until the device has done all the queue holds.
bool idle() {
    ID3D12Fence* fence = d3d::createFence(real().device);
    const bool done = fence != nullptr && d3d::signal(real().queue, fence, 1) &&
                      d3d::waitForFence(fence, 1, waitMs);
    if (fence != nullptr) {
        d3d::releaseFence(fence);
    }
    return done;
}

// The simulator of the real DLL's sessions, on a runtime whose images are the device's.
void serveImages(WineApp& app) {
    app.runtime.makeImage12 = [](uint32_t width, uint32_t height, int64_t format) {
        return createImage(width, height, format);
    };
    app.runtime.freeImage12 = [](ID3D12Resource* image) {
        d3d::releaseResource(image);
    };
}

} // namespace

// The real DLL in Direct3D 12 sessions on the doubles, whose device is lost between two frames:
// as Direct3D 12 has it, GetDeviceRemovedReason says so and every fence reads UINT64_MAX; or, as
// a translation layer may have it, nothing says so and the fences stay where they were until the
// next signal answers DXGI_ERROR_DEVICE_REMOVED. One line names it; the frames are the
// application's own from then on, with nothing more on the device; the session's end waits for
// none of it and gives all back; and the next session, on the application's new device, has its
// panels again.
TEST_F(WineD3D12, aLostDirect3D12DeviceIsLeftAloneUntilTheNextSession) {
    removeDataFolder();
    WineApp app;
    serveImages(app);
    ASSERT_TRUE(app.startLayer()) << app.failure;
    const ULONG before = references(real().device);
    struct Loss {
        HRESULT reason;
        bool saysSo; // GetDeviceRemovedReason names it, and the fences read UINT64_MAX
        const char* named;
        std::vector<std::string> calledAfter;
    };
    const Loss losses[] = {
        {DXGI_ERROR_DEVICE_HUNG, true, "DXGI_ERROR_DEVICE_HUNG", {}},
        {DXGI_ERROR_DEVICE_RESET,
         false,
         "DXGI_ERROR_DEVICE_REMOVED",
         {"ExecuteCommandLists", "Signal"}},
    };
    size_t lines = 0;
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.named);
        DeviceDouble12 device(real().device, real().queue);
        const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                                &device, &device.queue};
        ASSERT_EQ(app.createSession(&binding), XR_SUCCESS);
        ASSERT_TRUE(app.frames(3));
        ASSERT_EQ(app.runtime.frames.back().quads().size(), 2u);
        ASSERT_TRUE(idle()); // a lost device does nothing more
        device.lose(loss.reason, loss.saysSo, !loss.saysSo);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(app.frame(), XR_SUCCESS);
            EXPECT_EQ(app.runtime.frames.back().address, &app.application.info);
            EXPECT_EQ(app.runtime.frames.back().layers.size(), 1u);
        }
        EXPECT_EQ(logMessages().back(),
                  std::string("ERROR: el dispositivo D3D12 se perdio (") + loss.named +
                      "): los paneles quedan fuera de los frames hasta la proxima sesion.");
        EXPECT_EQ(linesStarting("ERROR: el dispositivo"), ++lines);
        ASSERT_EQ(app.destroySession(), XR_SUCCESS);
        // A fence wait can block only through SetEventOnCompletion, which the double lists among
        // the calls after the loss: none means the session's end waited for nothing. (Its time
        // says less: on a loaded machine Wine alone has taken over a second here.)
        EXPECT_EQ(device.callsAfterLoss, loss.calledAfter);
        EXPECT_EQ(device.objectsHeld(), 0u) << "the layer's fence and lists given back";
        EXPECT_EQ(references(real().device), before) << "and all it made on the device";
        EXPECT_EQ(device.refusals, std::vector<std::string>{});
        EXPECT_EQ(device.unexpectedCalls, std::vector<std::string>{});
    }

    DeviceDouble12 fresh(real().device, real().queue);
    const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr, &fresh,
                                            &fresh.queue};
    ASSERT_EQ(app.createSession(&binding), XR_SUCCESS);
    ASSERT_TRUE(app.frames(3));
    EXPECT_EQ(app.runtime.frames.back().quads().size(), 2u) << "the panels are back";
    app.stop();
    EXPECT_EQ(linesStarting("ERROR: el dispositivo"), lines);
    EXPECT_EQ(fresh.objectsHeld(), 0u);
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

// The real DLL's session ends while the device runs some 150 ms behind: the queue waits for a
// fence that another thread signals then, and the layer's last copies wait behind it. The
// session's end waits for them, within its 500 ms, before the runtime's images and the layer's
// resources go, and then gives back all the layer made, without a line.
TEST_F(WineD3D12, theSessionsEndWaitsForADeviceThatRunsBehind) {
    removeDataFolder();
    WineApp app;
    serveImages(app);
    ASSERT_TRUE(app.startLayer()) << app.failure;
    const ULONG before = references(real().device);
    const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                            real().device, real().queue};
    ASSERT_EQ(app.createSession(&binding), XR_SUCCESS);
    ASSERT_TRUE(app.frames(3));
    ASSERT_EQ(app.runtime.frames.back().quads().size(), 2u);
    ID3D12Fence* gate = d3d::createFence(real().device);
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(SUCCEEDED(real().queue->Wait(gate, 1)));
    ASSERT_EQ(app.frame(), XR_SUCCESS); // its copies wait behind the gate
    const size_t logged = logMessages().size();
    std::thread opener([gate] {
        Sleep(150);
        gate->Signal(1);
    });
    const double start = secondsSinceStart();
    EXPECT_EQ(app.destroySession(), XR_SUCCESS);
    const double waited = secondsSinceStart() - start;
    opener.join();
    EXPECT_GE(waited, 0.12) << "the session's end did not wait for the device";
    // No longer than the device: a wait that ran out its bound would leave the layer's resources
    // with its lines, where only the saves follow. (Its time says less on a loaded machine.)
    const std::vector<std::string> log = logMessages();
    EXPECT_EQ(std::vector<std::string>(log.begin() + std::ptrdiff_t(logged), log.end()),
              (std::vector<std::string>{"SAVE[0]: guardado (modo world)",
                                        "SAVE[1]: guardado (modo world)"}));
    d3d::releaseFence(gate);
    app.stop();
    EXPECT_EQ(references(real().device), before) << "all the layer made given back";
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

// The simulator on Direct3D 12 through the real DLL, in front of the scripted runtime whose
// images are real render targets of the device.
TEST_F(WineD3D12, theRealLayerShowsBothPanelsInADirect3D12Session) {
    removeDataFolder();
    // Only Main gets a picture, so Inputs has to fall back to its placeholder. The 5 of the test
    // pattern comes back as the third byte of each pixel in the check below.
    ToolProcess publisher("tidewright_frame_publisher.exe",
                          "--only main --main 640x360 --test-pattern 5 --seconds 60");
    ASSERT_NE(publisher.handle, nullptr);
    ASSERT_TRUE(waitForRegion(frame_source::mainRegionName));
    Sleep(200); // its first picture

    ScriptedRuntime runtime;
    // The scripted runtime gets its images from the test's own device. This makes them usable by
    // the layer, which works on the same device and queue, and lets readBack copy from them later.
    runtime.makeImage12 = [](uint32_t width, uint32_t height, int64_t format) {
        return createImage(width, height, format);
    };
    runtime.freeImage12 = [](ID3D12Resource* image) {
        d3d::releaseResource(image);
    };
    LoadedLayer layer;
    ASSERT_TRUE(layer.load());
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(layer.negotiateAsLoader(), XR_SUCCESS);
    ASSERT_EQ(layer.createInstance(runtime, instance), XR_SUCCESS);
    const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                            real().device, real().queue};
    // The binding hangs on the `next` chain of the create info, which is how OpenXR hands the
    // device and queue to the session, and so where the layer has to pick them up.
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding};
    info.systemId = 1;
    XrSession session = XR_NULL_HANDLE;
    ASSERT_EQ(
        layer.get<PFN_xrCreateSession>(instance, "xrCreateSession")(instance, &info, &session),
        XR_SUCCESS);
    ApplicationFrame application;
    runtime.prepareApplication(session, application);
    for (int i = 0; i < 6; ++i) {
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        layer.get<PFN_xrWaitFrame>(instance, "xrWaitFrame")(session, &waitInfo, &state);
        const XrFrameEndInfo& end = application.build(1, state.predictedDisplayTime);
        ASSERT_EQ(layer.get<PFN_xrEndFrame>(instance, "xrEndFrame")(session, &end), XR_SUCCESS);
    }
    // These checks compare the layer's Spanish log text, so rewording a message there means
    // changing it here too.
    EXPECT_TRUE(logged("D3D12 device capturado."));
    EXPECT_TRUE(logged("Swapchain[0] -> 640x360 (3 imagenes)."));
    EXPECT_TRUE(logged("Overlay LISTO. Dual-quad inicializado."));
    // Stops the test here when no frame arrived, because back() on an empty vector is undefined.
    ASSERT_FALSE(runtime.frames.empty());
    const std::vector<const XrCompositionLayerQuad*> quads = runtime.frames.back().quads();
    ASSERT_EQ(quads.size(), 2u);

    // The image released last of each panel's swapchain; the device has done the layer's copies
    // once a list of ours behind them on the same queue is done.
    const auto lastImage = [&](XrSwapchain swapchain, uint32_t width, uint32_t height) {
        const ObjectRecord* record = runtime.object(ScriptedRuntime::id(swapchain));
        if (record == nullptr || record->swapchain.resources.empty()) {
            // An empty result stands for a missing swapchain. The size assertions after each call
            // catch it before any pixel is indexed.
            return std::vector<uint8_t>{};
        }
        const auto& chain = record->swapchain;
        const uint32_t count = uint32_t(chain.resources.size());
        // Steps back one from the image the runtime will hand out next. With three images and
        // nextImage 0 this is (0 + 3 - 1) % 3 = 2. Without adding the count, the unsigned 0 - 1
        // would wrap to 4294967295, and % 3 would give 0, the wrong image.
        const uint32_t last = (chain.images.nextImage + count - 1) % count;
        return readBack(chain.resources[last], ResourceState::renderTarget, width, height,
                        record->swapchain.info.format);
    };
    // The images must be read while the session is alive, since its swapchains are taken down with
    // it further below. Main is the first quad and Inputs the second.
    const std::vector<uint8_t> main = lastImage(quads[0]->subImage.swapchain, 640, 360);
    ASSERT_EQ(main.size(), size_t(640) * 360 * 4);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 360; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t* p = main.data() + (size_t(y) * 640 + x) * 4;
            // Adds 1 for each pixel that differs in any byte, so the 230400 pixels end in one
            // expectation instead of one message each. The casts repeat the wrap at 256: x = 300
            // is compared as 44.
            wrong += p[0] != uint8_t(x) || p[1] != uint8_t(y) || p[2] != 5 || p[3] != 255;
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels that are not the published picture with alpha 255";
    const std::vector<uint8_t> inputs = lastImage(quads[1]->subImage.swapchain, 800, 450);
    ASSERT_EQ(inputs.size(), size_t(800) * 450 * 4);
    // Pixel (400, 225) is the middle of the 800x450 panel, and pixel (0, 0) below lies on its
    // frame.
    EXPECT_EQ(Bgra::at(inputs.data() + (size_t(225) * 800 + 400) * 4), colours::sky);
    EXPECT_EQ(Bgra::at(inputs.data()), colours::black) << "the frame";

    EXPECT_EQ(layer.get<PFN_xrDestroySession>(instance, "xrDestroySession")(session), XR_SUCCESS);
    layer.unload();
    // Compared with an empty list rather than tested with empty(), so a failure prints the
    // violations themselves. Together with the count of live swapchains, it shows that the layer
    // cleaned up what it had created.
    EXPECT_EQ(runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0);
}

namespace {

// The virtual headset as the runtime behind the real layer, linked as the loader would link it.
using NegotiateRuntime = XrResult(XRAPI_PTR*)(const XrNegotiateLoaderInfo*,
                                              XrNegotiateRuntimeRequest*);
// Kept outside the test because createOnHeadset is passed as a plain function pointer and can't
// capture anything. It must be set before the layer creates its instance.
PFN_xrGetInstanceProcAddr headsetProcAddr = nullptr;

// The end of the layer chain. The layer calls it as the next createApiLayerInstance; it drops the
// layer info and calls the headset's ordinary xrCreateInstance.
XrResult XRAPI_CALL createOnHeadset(const XrInstanceCreateInfo* info, const XrApiLayerCreateInfo*,
                                    XrInstance* instance) {
    PFN_xrCreateInstance create = nullptr;
    // xrCreateInstance is looked up with a null instance, as OpenXR allows for the functions
    // needed before one exists. If the lookup yields nothing, `create` stays null and the caller
    // gets an error code instead of a crash.
    headsetProcAddr(XR_NULL_HANDLE, "xrCreateInstance",
                    reinterpret_cast<PFN_xrVoidFunction*>(&create));
    return create != nullptr ? create(info, instance) : XR_ERROR_RUNTIME_FAILURE;
}

std::string recordFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so the folder name is appended without one.
    return utf8(temp) + "tidewright-d3d12-headset";
}

} // namespace

// The chain on Direct3D 12 without the loader: an application of the simulator's kind, the
// real DLL, and the virtual headset on the same device, which reads back what the quads show.
TEST_F(WineD3D12, theVirtualHeadsetShowsThePanelsOfADirect3D12Session) {
    removeDataFolder();
    const std::string folder = recordFolder();
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    // Removes what an earlier run left in the folder, so the files read at the end can only come
    // from this session.
    for (const char* name : {"record.txt", "layer-0.png", "layer-1.png", "layer-2.png"}) {
        DeleteFileW(wide(folder + "\\" + name).c_str());
    }
    // Set before the headset DLL is loaded and cleared again at the end, because the variable
    // belongs to the whole process and would otherwise reach later tests.
    SetEnvironmentVariableW(L"VIRTUAL_HEADSET_RECORD", wide(folder).c_str());
    ToolProcess publisher("tidewright_frame_publisher.exe",
                          "--only main --main 640x360 --test-pattern 5 --seconds 60");
    ASSERT_NE(publisher.handle, nullptr);
    ASSERT_TRUE(waitForRegion(frame_source::mainRegionName));
    Sleep(200);

    HMODULE headsetModule = LoadLibraryA(windowsPath(TW_HEADSET_DLL).c_str());
    ASSERT_NE(headsetModule, nullptr);
    const auto negotiate = reinterpret_cast<NegotiateRuntime>(reinterpret_cast<void*>(
        GetProcAddress(headsetModule, "xrNegotiateLoaderRuntimeInterface")));
    ASSERT_NE(negotiate, nullptr);
    const XrNegotiateLoaderInfo loader = loaderInfo();
    XrNegotiateRuntimeRequest runtimeRequest{XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
                                             XR_RUNTIME_INFO_STRUCT_VERSION,
                                             sizeof(XrNegotiateRuntimeRequest)};
    ASSERT_EQ(negotiate(&loader, &runtimeRequest), XR_SUCCESS);
    // From here on createOnHeadset can work. The same pointer goes into the layer's `next` link,
    // through which the layer finds the headset's other functions.
    headsetProcAddr = runtimeRequest.getInstanceProcAddr;

    // Describes the link below the layer: where to look up the next functions and how to create
    // the next instance. It is a local, so it has to live through the createApiLayerInstance call
    // that reads it.
    XrApiLayerNextInfo next{XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO,
                            XR_API_LAYER_NEXT_INFO_STRUCT_VERSION, sizeof(XrApiLayerNextInfo)};
    std::strcpy(next.layerName, "virtual_headset");
    next.nextGetInstanceProcAddr = headsetProcAddr;
    next.nextCreateApiLayerInstance = &createOnHeadset;
    LoadedLayer layer;
    ASSERT_TRUE(layer.load());
    ASSERT_EQ(layer.negotiateAsLoader(), XR_SUCCESS);
    XrInstanceCreateInfo instanceInfo = simulatorInstanceInfo();
    // The extension has to be enabled on the instance before its functions, such as
    // xrGetD3D12GraphicsRequirementsKHR, can be obtained.
    const char* extensions[] = {XR_KHR_D3D12_ENABLE_EXTENSION_NAME};
    instanceInfo.enabledExtensionCount = 1;
    instanceInfo.enabledExtensionNames = extensions;
    const XrApiLayerCreateInfo layerInfo = layerCreateInfo(&next);
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(layer.createApiLayerInstance(&instanceInfo, &layerInfo, &instance), XR_SUCCESS);
    // Looks functions up through the layer and not the headset, so the calls below take the path
    // an application's calls would. The result stays null for a name that isn't found.
    const auto call = [&](const char* name) {
        PFN_xrVoidFunction function = nullptr;
        layer.getInstanceProcAddr(instance, name, &function);
        return function;
    };
// Makes a local with the function's own name, taking the lookup string and the pointer type from
// one token so they can't disagree: TW_GET(xrEndFrame) casts call("xrEndFrame") to PFN_xrEndFrame.
#define TW_GET(name) const auto name = reinterpret_cast<PFN_##name>(call(#name))
    TW_GET(xrGetSystem);
    TW_GET(xrGetD3D12GraphicsRequirementsKHR);
    TW_GET(xrCreateSession);
    TW_GET(xrPollEvent);
    TW_GET(xrBeginSession);
    TW_GET(xrCreateReferenceSpace);
    TW_GET(xrCreateSwapchain);
    TW_GET(xrEnumerateSwapchainImages);
    TW_GET(xrAcquireSwapchainImage);
    TW_GET(xrWaitSwapchainImage);
    TW_GET(xrReleaseSwapchainImage);
    TW_GET(xrWaitFrame);
    TW_GET(xrBeginFrame);
    TW_GET(xrEndFrame);
    TW_GET(xrDestroySwapchain);
    TW_GET(xrDestroySpace);
    TW_GET(xrDestroySession);
    TW_GET(xrDestroyInstance);
#undef TW_GET
    ASSERT_NE(xrGetD3D12GraphicsRequirementsKHR, nullptr) << "the headset offers D3D12";

    XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
    systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    ASSERT_EQ(xrGetSystem(instance, &systemInfo, &system), XR_SUCCESS);
    XrGraphicsRequirementsD3D12KHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR};
    // OpenXR requires this call before xrCreateSession with a Direct3D 12 binding, so it can't be
    // moved below or dropped.
    ASSERT_EQ(xrGetD3D12GraphicsRequirementsKHR(instance, system, &requirements), XR_SUCCESS);
    // Applications look the adapter up by this LUID among DXGI's (hello_xr gives up without it):
    // it must be the one the device sits on.
    const LUID onDevice = real().device->GetAdapterLuid();
    EXPECT_EQ(std::memcmp(&requirements.adapterLuid, &onDevice, sizeof onDevice), 0)
        << "the requirements name adapter " << requirements.adapterLuid.HighPart << ":"
        << requirements.adapterLuid.LowPart << ", the device sits on " << onDevice.HighPart << ":"
        << onDevice.LowPart;
    const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                            real().device, real().queue};
    XrSessionCreateInfo sessionInfo{XR_TYPE_SESSION_CREATE_INFO, &binding};
    sessionInfo.systemId = system;
    XrSession session = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSession(instance, &sessionInfo, &session), XR_SUCCESS);
    // Other events are skipped until READY arrives. An empty queue returns XR_EVENT_UNAVAILABLE,
    // which is not XR_SUCCESS, so the assertion ends the test rather than letting the loop spin
    // forever. The buffer is made anew each round because its type must be reset before polling.
    for (bool ready = false; !ready;) {
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        ASSERT_EQ(xrPollEvent(instance, &event), XR_SUCCESS) << "READY comes";
        ready = event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED &&
                reinterpret_cast<const XrEventDataSessionStateChanged&>(event).state ==
                    XR_SESSION_STATE_READY;
    }
    XrSessionBeginInfo beginInfo{XR_TYPE_SESSION_BEGIN_INFO};
    beginInfo.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    ASSERT_EQ(xrBeginSession(session, &beginInfo), XR_SUCCESS);

    // The application's own layer: a small quad of its own swapchain.
    XrReferenceSpaceCreateInfo spaceInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    // A zeroed quaternion is not a valid rotation, so w is set to 1 to give the identity.
    spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateReferenceSpace(session, &spaceInfo, &space), XR_SUCCESS);
    XrSwapchainCreateInfo swapchainInfo{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    swapchainInfo.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    swapchainInfo.format = 91;
    swapchainInfo.sampleCount = 1;
    swapchainInfo.width = 64;
    swapchainInfo.height = 64;
    swapchainInfo.faceCount = 1;
    swapchainInfo.arraySize = 1;
    swapchainInfo.mipCount = 1;
    XrSwapchain own = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(session, &swapchainInfo, &own), XR_SUCCESS);

    // Depth swapchains as hello_xr uses one, in each depth format the headset lists: each image
    // is bound for depth, takes a depth view and is cleared in DEPTH_WRITE, the state it comes in
    // as XR_KHR_D3D12_enable has it. Wine's d3d12 makes no D24S8 texture without the binding.
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc{};
    heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    // One descriptor serves all the images. It is overwritten for each, which works because
    // runOnDevice has finished the previous clear before the next view is written.
    heapDesc.NumDescriptors = 1;
    ID3D12DescriptorHeap* depthViews = nullptr;
    ASSERT_TRUE(SUCCEEDED(real().device->CreateDescriptorHeap(
        &heapDesc, __uuidof(ID3D12DescriptorHeap), reinterpret_cast<void**>(&depthViews))));
    for (const DXGI_FORMAT format :
         {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D16_UNORM}) {
        // Starts from the colour swapchain's description, so only the usage and the format differ
        // between the two kinds.
        XrSwapchainCreateInfo depthInfo = swapchainInfo;
        depthInfo.usageFlags = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        depthInfo.format = format;
        XrSwapchain depth = XR_NULL_HANDLE;
        ASSERT_EQ(xrCreateSwapchain(session, &depthInfo, &depth), XR_SUCCESS) << format;
        uint32_t depthCount = 0;
        // The first call, with capacity 0, only asks for the count. The second fills the array,
        // whose elements must already carry their structure type.
        ASSERT_EQ(xrEnumerateSwapchainImages(depth, 0, &depthCount, nullptr), XR_SUCCESS);
        std::vector<XrSwapchainImageD3D12KHR> depthImages(depthCount,
                                                          {XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR});
        ASSERT_EQ(xrEnumerateSwapchainImages(
                      depth, depthCount, &depthCount,
                      reinterpret_cast<XrSwapchainImageBaseHeader*>(depthImages.data())),
                  XR_SUCCESS);
        EXPECT_GT(depthCount, 0u) << format;
        for (const XrSwapchainImageD3D12KHR& image : depthImages) {
            ASSERT_NE(image.texture->GetDesc().Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, 0)
                << "format " << format << ": a depth image that takes no depth view";
            D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc{};
            viewDesc.Format = format;
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
            const D3D12_CPU_DESCRIPTOR_HANDLE view =
                depthViews->GetCPUDescriptorHandleForHeapStart();
            real().device->CreateDepthStencilView(image.texture, &viewDesc, view);
            // No barrier is recorded before the clear, so it depends on the image really arriving
            // in DEPTH_WRITE.
            EXPECT_TRUE(runOnDevice([&](ID3D12GraphicsCommandList* list) {
                list->ClearDepthStencilView(view, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
            })) << format;
        }
        EXPECT_EQ(xrDestroySwapchain(depth), XR_SUCCESS);
    }
    depthViews->Release();

    XrCompositionLayerQuad ownQuad{XR_TYPE_COMPOSITION_LAYER_QUAD};
    ownQuad.space = space;
    ownQuad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
    ownQuad.subImage.swapchain = own;
    ownQuad.subImage.imageRect = {{0, 0}, {64, 64}};
    // Upright and three metres straight ahead, as -z points forward in OpenXR. The size below is
    // 20 by 20 centimetres.
    ownQuad.pose = {{0, 0, 0, 1}, {0, 0, -3}};
    ownQuad.size = {0.2f, 0.2f};
    const XrCompositionLayerBaseHeader* ownLayers[] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&ownQuad)};
    // Each round keeps OpenXR's order: wait, begin, end for the frame, and acquire, wait, release
    // for the image in between. The image must be released before xrEndFrame submits a quad that
    // refers to its swapchain.
    for (int i = 0; i < 8; ++i) {
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        ASSERT_EQ(xrWaitFrame(session, &waitInfo, &state), XR_SUCCESS);
        XrFrameBeginInfo frameBegin{XR_TYPE_FRAME_BEGIN_INFO};
        ASSERT_EQ(xrBeginFrame(session, &frameBegin), XR_SUCCESS);
        uint32_t index = 0;
        XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
        ASSERT_EQ(xrAcquireSwapchainImage(own, &acquire, &index), XR_SUCCESS);
        XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
        wait.timeout = XR_INFINITE_DURATION;
        ASSERT_EQ(xrWaitSwapchainImage(own, &wait), XR_SUCCESS);
        XrSwapchainImageReleaseInfo releaseInfo{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
        ASSERT_EQ(xrReleaseSwapchainImage(own, &releaseInfo), XR_SUCCESS);
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
        end.displayTime = state.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        // The application submits a single layer. The record read later must show three, so the
        // other two can only have been added on the way to the headset.
        end.layerCount = 1;
        end.layers = ownLayers;
        ASSERT_EQ(xrEndFrame(session, &end), XR_SUCCESS);
    }
    EXPECT_TRUE(logged("D3D12 device capturado."));
    EXPECT_TRUE(logged("Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."));

    // Children go before their parents: the swapchain and the space, then the session, then the
    // instance.
    EXPECT_EQ(xrDestroySwapchain(own), XR_SUCCESS);
    EXPECT_EQ(xrDestroySpace(space), XR_SUCCESS);
    EXPECT_EQ(xrDestroySession(session), XR_SUCCESS); // the headset writes its pictures here
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    // The layer holds pointers into the headset DLL, so it is unloaded first and the DLL freed
    // after it.
    layer.unload();
    FreeLibrary(headsetModule);
    SetEnvironmentVariableW(L"VIRTUAL_HEADSET_RECORD", nullptr);

    const std::vector<std::string> record = lines(readFile(folder + "\\record.txt"));
    bool threeLayers = false;
    for (const std::string& line : record) {
        // rfind with position 0 matches only at the start of the line, so this tests for a prefix:
        // any line beginning with "error " fails.
        EXPECT_NE(line.rfind("error ", 0), 0u) << line;
        // One frame with three layers is enough, and once seen it stays true. The spaces around
        // "layers=3" keep a number such as 30 from matching.
        threeLayers = threeLayers || (line.rfind("frame ", 0) == 0 &&
                                      line.find(" layers=3 ") != std::string::npos);
    }
    EXPECT_TRUE(threeLayers) << "frames with the application's quad and both panels";
    uint32_t width = 0, height = 0;
    // The layers are numbered in the order of submission: 0 is the application's quad, 1 is Main
    // and 2 is Inputs. The size is asserted before the pixels are indexed with it.
    const std::vector<uint8_t> main = readPng(folder + "\\layer-1.png", width, height);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 360u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* rgb = main.data() + (size_t(y) * width + x) * 3;
            // The PNG gives three bytes per pixel with red first, so the published bytes x, y, 5
            // appear here in reverse: 5, y, x.
            wrong += rgb[0] != 5 || rgb[1] != uint8_t(y) || rgb[2] != uint8_t(x);
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels of Main's quad that are not the published picture";
    const std::vector<uint8_t> inputs = readPng(folder + "\\layer-2.png", width, height);
    ASSERT_EQ(inputs.size(), size_t(800) * 450 * 3);
    // The pixel at (400, 225), the middle of the panel: (225 * 800 + 400) * 3 puts it at byte
    // 541200.
    const uint8_t* centre = inputs.data() + (size_t(225) * 800 + 400) * 3;
    EXPECT_EQ((std::vector<uint8_t>(centre, centre + 3)), (std::vector<uint8_t>{16, 192, 240}))
        << "Inputs' sky-blue placeholder";
}
