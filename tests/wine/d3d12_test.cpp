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
#include <vector>

#include "layer/layer_state.h"
#include "panels/device_picture.h"
#include "panels/frame_source_layout.h"
#include "panels/picture_d3d12.h"
#include "panels/placeholder.h"
#include "platform/platform_d3d12.h"
#include "support/placeholder_colours.h"
#include "wine/wine_support.h"

namespace d3d = platform::d3d12;
using d3d::ResourceState;

namespace {

constexpr uint32_t waitMs = 5000;

struct Device {
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    std::string missing; // why there is none
};

Device& real() {
    static Device made = [] {
        Device device;
        const HRESULT created =
            D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                              reinterpret_cast<void**>(&device.device));
        if (FAILED(created)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(created));
            device.missing = std::string("no Direct3D 12 device (D3D12CreateDevice ") + code +
                             "): Wine's d3d12 needs a Vulkan driver (the packages "
                             "mesa-vulkan-drivers and libvulkan1) and a display (Xvfb)";
            std::printf("%s; the Direct3D 12 suite is skipped.\n", device.missing.c_str());
            return device;
        }
        D3D12_COMMAND_QUEUE_DESC desc{};
        desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        if (FAILED(device.device->CreateCommandQueue(&desc, __uuidof(ID3D12CommandQueue),
                                                     reinterpret_cast<void**>(&device.queue)))) {
            device.missing = "no direct command queue on the Direct3D 12 device";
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
        done = d3d::closeCommandList(list);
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
        d3d::transition(list, texture, state, ResourceState::copySource);
        d3d::copyTextureToBuffer(list, buffer, footprint, texture);
        d3d::transition(list, texture, ResourceState::copySource, state);
    });
    const uint8_t* memory = copied ? d3d::mapBuffer(buffer) : nullptr;
    if (memory != nullptr) {
        rows.resize(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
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
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y * 3);
            pixel[2] = seed;
            pixel[3] = 7;
        }
    }
    return picture;
}

::testing::AssertionResult sameBytes(const std::vector<uint8_t>& shown,
                                     const std::vector<uint8_t>& expected, uint32_t width) {
    if (shown.size() != expected.size()) {
        return ::testing::AssertionFailure() << shown.size() << " bytes, not " << expected.size();
    }
    for (size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] != expected[at]) {
            return ::testing::AssertionFailure()
                   << "pixel (" << at / 4 % width << ", " << at / 4 / width << ") byte " << at % 4
                   << ": " << int(shown[at]) << ", not " << int(expected[at]);
        }
    }
    return ::testing::AssertionSuccess();
}

struct Format {
    int64_t format;
    bool rgba;
    int64_t typeless; // of its family, as some runtimes make their images
};
const Format formats[] = {{91, false, 90}, {87, false, 90}, {29, true, 27}};

} // namespace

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
    const uint64_t slot = d3d::alignUp(uint64_t(pitch) * height, d3d::placementAlignment);
    ASSERT_EQ(pitch, 768u);
    for (const Format& f : formats) {
        SCOPED_TRACE("format " + std::to_string(f.format));
        ID3D12Resource* picture =
            d3d::createTexture(real().device, width, height, f.format, ResourceState::copyDest);
        ID3D12Resource* upload = d3d::createBuffer(real().device, slot * 2, d3d::Heap::upload);
        ID3D12Resource* image = createImage(width, height, f.format);
        ID3D12Resource* typeless = createImage(width, height, f.typeless);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(upload, nullptr);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(typeless, nullptr);
        uint8_t* memory = d3d::mapBuffer(upload);
        ASSERT_NE(memory, nullptr);
        const std::vector<uint8_t> rows = sourcePicture(width, height, uint8_t(f.format));
        std::memset(memory, 0xCD, slot * 2); // the padding must never reach the texture
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(memory + slot + size_t(y) * pitch, rows.data() + size_t(y) * width * 4,
                        size_t(width) * 4);
        }
        ASSERT_TRUE(runOnDevice([&](ID3D12GraphicsCommandList* list) {
            d3d::copyBufferToTexture(list, picture, upload, {slot, f.format, width, height, pitch},
                                     width, height);
            d3d::transition(list, picture, ResourceState::copyDest, ResourceState::copySource);
            for (ID3D12Resource* target : {image, typeless}) {
                d3d::transition(list, target, ResourceState::renderTarget, ResourceState::copyDest);
                d3d::copyTexture(list, target, picture);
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

// The layer's own panel logic on the device: the placeholder, then pictures smaller than the
// panel (the strips keep the placeholder), several frames in flight through the slots, and a
// frame that takes no picture, each into the next of three images.
TEST_F(WineD3D12, thePanelLogicPutsEachPictureIntoTheImages) {
    constexpr uint32_t width = 130, height = 200, shownWidth = 126, shownHeight = 196;
    for (const Format& f : formats) {
        SCOPED_TRACE("format " + std::to_string(f.format));
        layerState = LayerState{};
        layerState.graphicsApi = GraphicsApi::d3d12;
        layerState.swapchainFormat = f.format;
        layerState.swapchainRgba = f.rgba;
        const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                                real().device, real().queue};
        ASSERT_TRUE(startSession12(binding));
        PanelState& panel = layerState.panels[panelInputs];
        panel.id = panelInputs;
        panel.width = width;
        panel.height = height;
        for (int i = 0; i < 3; ++i) {
            ID3D12Resource* image = createImage(width, height, f.format);
            ASSERT_NE(image, nullptr);
            panel.images12.push_back({XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR, nullptr, image});
        }
        paintPlaceholder(panel, false, false);
        createDevicePicture(panel);
        ASSERT_NE(panel.picture12.picture, nullptr);

        std::vector<uint8_t> shown[3];
        for (uint32_t frame = 0; frame < 7; ++frame) {
            const uint8_t seed = uint8_t(40 + frame);
            const std::vector<uint8_t> picture = sourcePicture(shownWidth, shownHeight, seed);
            if (frame < 6) {
                ASSERT_TRUE(takePictureOnDevice(panel, picture.data(), shownWidth, shownHeight));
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
        waitForDevice12();
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            EXPECT_TRUE(sameBytes(readBack(panel.images12[i].texture, ResourceState::renderTarget,
                                           width, height, f.format),
                                  shown[i], width));
        }
        releaseDevicePicture(panel, true);
        endSession12(true);
        EXPECT_EQ(layerState.d3d12.fence, nullptr);
        for (const XrSwapchainImageD3D12KHR& image : panel.images12) {
            d3d::releaseResource(image.texture);
        }
    }
}

// The simulator on Direct3D 12 through the real DLL, in front of the scripted runtime whose
// images are real render targets of the device.
TEST_F(WineD3D12, theRealLayerShowsBothPanelsInADirect3D12Session) {
    removeDataFolder();
    ToolProcess publisher("tidewright_frame_publisher.exe",
                          "--only main --main 640x360 --test-pattern 5 --seconds 60");
    ASSERT_NE(publisher.handle, nullptr);
    ASSERT_TRUE(waitForRegion(frame_source::mainRegionName));
    Sleep(200); // its first picture

    ScriptedRuntime runtime;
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
    EXPECT_TRUE(logged("D3D12 device capturado."));
    EXPECT_TRUE(logged("Swapchain[0] -> 640x360 (3 imagenes)."));
    EXPECT_TRUE(logged("Overlay LISTO. Dual-quad inicializado."));
    ASSERT_FALSE(runtime.frames.empty());
    const std::vector<const XrCompositionLayerQuad*> quads = runtime.frames.back().quads();
    ASSERT_EQ(quads.size(), 2u);

    // The image released last of each panel's swapchain; the device has done the layer's copies
    // once a list of ours behind them on the same queue is done.
    const auto lastImage = [&](XrSwapchain swapchain, uint32_t width, uint32_t height) {
        const ObjectRecord* record = runtime.object(ScriptedRuntime::id(swapchain));
        if (record == nullptr || record->swapchain.resources.empty()) {
            return std::vector<uint8_t>{};
        }
        const auto& chain = record->swapchain;
        const uint32_t count = uint32_t(chain.resources.size());
        const uint32_t last = (chain.images.nextImage + count - 1) % count;
        return readBack(chain.resources[last], ResourceState::renderTarget, width, height,
                        record->swapchain.info.format);
    };
    const std::vector<uint8_t> main = lastImage(quads[0]->subImage.swapchain, 640, 360);
    ASSERT_EQ(main.size(), size_t(640) * 360 * 4);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 360; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t* p = main.data() + (size_t(y) * 640 + x) * 4;
            wrong += p[0] != uint8_t(x) || p[1] != uint8_t(y) || p[2] != 5 || p[3] != 255;
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels that are not the published picture with alpha 255";
    const std::vector<uint8_t> inputs = lastImage(quads[1]->subImage.swapchain, 800, 450);
    ASSERT_EQ(inputs.size(), size_t(800) * 450 * 4);
    EXPECT_EQ(Bgra::at(inputs.data() + (size_t(225) * 800 + 400) * 4), colours::sky);
    EXPECT_EQ(Bgra::at(inputs.data()), colours::black) << "the frame";

    EXPECT_EQ(layer.get<PFN_xrDestroySession>(instance, "xrDestroySession")(session), XR_SUCCESS);
    layer.unload();
    EXPECT_EQ(runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0);
}
