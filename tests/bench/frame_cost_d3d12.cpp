// What the real DLL's frame costs the simulator's thread on a real Direct3D 12 device, in one
// Wine process: xrEndFrame through the DLL with both panels at 1024 x 600, against a floor of one
// memcpy of each picture into mapped upload memory and the device copy of it into an image,
// recorded and executed the same way; and a frame whose pictures are none of them new (flag bit
// 1); then the same two with all eight panels. Batches of three frames, no more than the layer's
// slots, with the device finished between them, so that neither side waits for a device that
// software runs on the same CPU.
//   frame_cost_d3d12.exe [--result FILE]
// FILE: "ratio frame-us floor-us untaken-ratio ratio8 frame8-us floor8-us untaken8-ratio".
#include "platform/windows/win32.h"

#include <d3d12.h>

#include <cstdio>
#include <cstring>

#include "bench/alternating.h"
#include "bench/wine_regions.h"
#include "platform/platform_d3d12.h"
#include "support/d3d12_device.h"
#include "support/wine_support.h"

namespace d3d = platform::d3d12;
using d3d::ResourceState;

namespace {

constexpr int framesPerBatch = 3;

struct Device : D3D12Device {
    ID3D12Fence* fence = nullptr;
    uint64_t value = 0;
    bool create() {
        if (!D3D12Device::create()) {
            return false;
        }
        fence = d3d::createFence(device);
        return fence != nullptr;
    }
    // Waits until the queue has done what it was given.
    void settle() {
        d3d::signal(queue, fence, ++value);
        d3d::waitForFence(fence, value, 10000);
    }
};

// The floor: per panel, the picture copied once into the next slot of a mapped upload buffer,
// and one device copy of it into the next image, between the image's transitions.
struct Floor {
    Device& device;
    const Regions& regions;
    int panels;
    ID3D12Resource* upload[mostPanels] = {};
    uint8_t* memory[mostPanels] = {};
    ID3D12Resource* images[mostPanels][3] = {};
    ID3D12CommandAllocator* allocators[mostPanels][3] = {};
    ID3D12GraphicsCommandList* lists[mostPanels] = {};
    int slot = 0;
    Floor(Device& d, const Regions& sources, int count)
        : device(d), regions(sources), panels(count) {
        for (int p = 0; p < panels; ++p) {
            upload[p] = d3d::createBuffer(device.device, pictureBytes * 3, d3d::Heap::upload);
            memory[p] = d3d::mapBuffer(upload[p]);
            for (int i = 0; i < 3; ++i) {
                images[p][i] = d3d::createTexture(device.device, width, height, 91,
                                                  ResourceState::renderTarget);
                allocators[p][i] = d3d::createAllocator(device.device);
            }
            lists[p] = d3d::createCommandList(device.device, allocators[p][0]);
        }
    }
    void frame() {
        for (int p = 0; p < panels; ++p) {
            std::memcpy(memory[p] + slot * pictureBytes,
                        regions.views[p] + frame_source::pictureOffset, pictureBytes);
            d3d::resetAllocator(allocators[p][slot]);
            d3d::resetCommandList(lists[p], allocators[p][slot]);
            ID3D12Resource* image = images[p][slot];
            d3d::transition(lists[p], image, ResourceState::renderTarget, ResourceState::copyDest);
            d3d::copyBufferToTexture(lists[p], image, upload[p],
                                     {slot * pictureBytes, 91, width, height, width * 4}, width,
                                     height);
            d3d::transition(lists[p], image, ResourceState::copyDest, ResourceState::renderTarget);
            d3d::closeCommandList(lists[p]);
            d3d::execute(device.queue, lists[p]);
            d3d::signal(device.queue, device.fence, ++device.value);
        }
        slot = (slot + 1) % 3;
    }
    ~Floor() {
        device.settle();
        for (int p = 0; p < panels; ++p) {
            d3d::releaseCommandList(lists[p]);
            for (int i = 0; i < 3; ++i) {
                d3d::releaseAllocator(allocators[p][i]);
                d3d::releaseResource(images[p][i]);
            }
            d3d::unmapBuffer(upload[p]);
            d3d::releaseResource(upload[p]);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    Regions regions;
    Device device;
    if (!regions.create() || !device.create()) {
        std::fprintf(stderr, "no frame sources, or %s\n",
                     device.missing.empty() ? "no fence" : device.missing.c_str());
        return 1;
    }
    ScriptedRuntime runtime;
    runtime.makeImage12 = [&](uint32_t w, uint32_t h, int64_t format) {
        return d3d::createTexture(device.device, w, h, format, ResourceState::renderTarget);
    };
    runtime.freeImage12 = [](ID3D12Resource* image) {
        d3d::releaseResource(image);
    };
    LoadedLayer layer;
    XrInstance instance = XR_NULL_HANDLE;
    XrSession session = XR_NULL_HANDLE;
    const XrGraphicsBindingD3D12KHR binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr,
                                            device.device, device.queue};
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding};
    info.systemId = 1;
    if (!layer.load() || layer.negotiateAsLoader() != XR_SUCCESS ||
        layer.createInstance(runtime, instance) != XR_SUCCESS ||
        layer.get<PFN_xrCreateSession>(instance, "xrCreateSession")(instance, &info, &session) !=
            XR_SUCCESS) {
        std::fprintf(stderr, "the layer did not come up in a Direct3D 12 session\n");
        return 1;
    }
    ApplicationFrame application;
    runtime.prepareApplication(session, application);
    const auto waitFrame = layer.get<PFN_xrWaitFrame>(instance, "xrWaitFrame");
    const auto endFrame = layer.get<PFN_xrEndFrame>(instance, "xrEndFrame");
    const auto frame = [&] {
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        waitFrame(session, &waitInfo, &state);
        endFrame(session, &application.build(1, state.predictedDisplayTime));
    };
    runtime.recording = false;     // nothing recorded or allocated per call
    for (int i = 0; i < 12; ++i) { // past the skipped frame and the INJECT lines
        frame();
        device.settle();
    }
    // Frames until the last one carries `panels` quads of 1024 x 600; regions the layer looks
    // for on its 2 s rhythm take a few seconds.
    const auto framesUntilUp = [&](int panels) {
        for (int i = 0; i < 2000; ++i) {
            runtime.recording = true;
            frame();
            device.settle();
            const std::vector<const XrCompositionLayerQuad*> quads = runtime.frames.back().quads();
            runtime.frames.clear();
            runtime.recording = false;
            if (int(quads.size()) == panels &&
                quads.back()->subImage.imageRect.extent.width == int32_t(width)) {
                return true;
            }
            Sleep(5);
        }
        return false;
    };
    if (!framesUntilUp(2)) {
        std::fprintf(stderr, "the panels are not both up at 1024 x 600\n");
        return 1;
    }
    const auto settle = [&] {
        device.settle();
    };
    // Full frames, then frames whose pictures are none of them new.
    const auto measure = [&](int panels, Comparison& taking, Comparison& untaken) {
        Floor floor(device, regions, panels);
        taking = compare(
            frame, [&] { floor.frame(); }, framesPerBatch, 40, settle);
        regions.noNewPictures();
        frame();
        untaken = compare(
            frame, [&] { floor.frame(); }, framesPerBatch, 40, settle);
        regions.everyPictureNew();
    };
    Comparison taking, untaken, taking8, untaken8;
    measure(2, taking, untaken);
    std::printf("xrEndFrame of the real DLL on D3D12, 2 x 1024x600: %.1f us = %.3f x floor "
                "(%.1f us: memcpy into upload memory and the device copy of each picture); "
                "none new %.1f us = %.4f x floor\n",
                taking.a / 1e3, taking.ratio, taking.b / 1e3, untaken.a / 1e3, untaken.ratio);
    if (!regions.create(mostPanels) || !framesUntilUp(mostPanels)) {
        std::fprintf(stderr, "the eight panels did not come up at 1024 x 600\n");
        return 1;
    }
    measure(mostPanels, taking8, untaken8);
    std::printf("the same with 8 x 1024x600: %.1f us = %.3f x floor (%.1f us); none new %.1f us "
                "= %.4f x floor\n",
                taking8.a / 1e3, taking8.ratio, taking8.b / 1e3, untaken8.a / 1e3, untaken8.ratio);
    const char* result = argument(argc, argv, "--result");
    if (result != nullptr) {
        const std::string path = result[0] == '/' ? windowsPath(result) : result;
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fprintf(file, "%.4f %.1f %.1f %.5f %.4f %.1f %.1f %.5f\n", taking.ratio,
                         taking.a / 1e3, taking.b / 1e3, untaken.ratio, taking8.ratio,
                         taking8.a / 1e3, taking8.b / 1e3, untaken8.ratio);
            std::fclose(file);
        }
    }
    layer.get<PFN_xrDestroySession>(instance, "xrDestroySession")(session);
    layer.unload();
    return 0;
}
