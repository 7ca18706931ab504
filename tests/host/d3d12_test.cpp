// Panels in a Direct3D 12 session: the picture crosses the CPU once into the layer's upload
// buffer, the device copies it on the layer's own lists, in the states Direct3D 12 and OpenXR
// ask for, and a fence keeps every slot from being written while the device may still read it.
// The host double refuses (into `misuse`) any barrier from a wrong state, any copy out of place,
// any reset or release of what the device still uses, which fails the test.
#include "host/harness.h"
#include "panels/device/d3d12.h"
#include "support/expected_picture.h"
#include "support/regions.h"

using platform::host::world;
namespace d3d = platform::d3d12;

namespace {

// Main's picture within the tolerance (strips of placeholder on the right and at the bottom),
// Inputs' one whose rows need padding: 130 x 4 bytes is not a multiple of 256.
constexpr uint32_t mainWidth = 796, mainHeight = 446;
constexpr uint32_t inputsWidth = 129, inputsHeight = 200;

} // namespace

class Direct3D12 : public LayerHarness {
protected:
    Direct3D12() { binding = Binding::d3d12; }
    FrameSourceRegion regions[2] = {FrameSourceRegion(frame_source::mainRegionName),
                                    FrameSourceRegion(frame_source::inputsRegionName)};

    // What a panel of that size shows with its region's w x h picture over its placeholder.
    std::vector<uint8_t> expected(PanelId id, uint32_t width, uint32_t height, uint32_t w,
                                  uint32_t h) const {
        std::vector<uint8_t> pixels = placeholderPixels(id, width, height);
        takePicture(pixels, width, height, regions[id].bytes->data() + frame_source::pictureOffset,
                    w, h, layerState.swapchainRgba);
        return pixels;
    }
    int layerResourcesOfFormat(int64_t format) const {
        int count = 0;
        for (const auto& [resource, record] : world().d3d12.resources) {
            count += record.layers && record.texture && record.format == format ? 1 : 0;
        }
        return count;
    }
};

TEST_F(Direct3D12, thePictureReachesTheImageByteForByteInEachFormat) {
    const std::pair<std::vector<int64_t>, int64_t> formats[] = {
        {{91, 87}, 91}, {{87}, 87}, {{29, 28}, 29}};
    for (const auto& [listed, chosen] : formats) {
        SCOPED_TRACE("format " + std::to_string(chosen));
        runtime.swapchainFormats = listed;
        regions[0].publish(mainWidth, mainHeight, 1, 5);
        regions[1].publish(inputsWidth, inputsHeight, 1, 9);
        start();
        frames(3); // Inputs' swapchain follows its picture, then sits one frame out
        ASSERT_NE(lastQuad(panelMain), nullptr);
        ASSERT_NE(lastQuad(panelInputs), nullptr);
        EXPECT_EQ(layerState.swapchainFormat, chosen);
        EXPECT_EQ(textureBytes(panelMain), expected(panelMain, 800, 450, mainWidth, mainHeight));
        EXPECT_EQ(textureBytes(panelInputs),
                  expected(panelInputs, 130, 200, inputsWidth, inputsHeight));
        const Panel12* inputs = std::any_cast<Panel12>(&panel(panelInputs).device.objects);
        ASSERT_NE(inputs, nullptr);
        EXPECT_EQ(inputs->picture.rowPitch, 768u);
        EXPECT_EQ(layerResourcesOfFormat(chosen), 2) << "each panel's picture texture";
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        EXPECT_EQ(platform::host::layerObjects12(), 0);
    }
}

// The device may lag: two frames behind costs nothing, further behind the frame waits a little
// for the oldest slot. A slot's allocator and its rows of the upload buffer come free together,
// and the double refuses a reset of an allocator the device still reads, so a slot written
// while the device may read it fails the test.
TEST_F(Direct3D12, aDeviceBehindIsWaitedForOnlyWhenAllSlotsAreInFlight) {
    start();
    frames(3);                       // the placeholders are on the device
    world().d3d12.signalsBehind = 4; // two submissions a frame: two frames behind
    for (uint8_t seed = 0; seed < 60; ++seed) {
        regions[0].publish(800, 450, seed, seed);
        frame();
    }
    EXPECT_EQ(world().d3d12.fenceWaits, 0);
    world().d3d12.signalsBehind = 10;
    for (uint8_t seed = 60; seed < 120; ++seed) {
        regions[0].publish(800, 450, seed, seed);
        EXPECT_EQ(frame(), XR_SUCCESS);
        EXPECT_EQ(lastFrame().quads().size(), 2u);
    }
    EXPECT_GT(world().d3d12.fenceWaits, 50);
    EXPECT_EQ(world().d3d12.fenceWaitsTimedOut, 0);
    platform::host::finishDeviceWork();
    EXPECT_EQ(textureBytes(panelMain), expected(panelMain, 800, 450, 800, 450));
}

// A device that stops: each frame waits at most its short bound and goes on with what the
// images hold; teardown waits once, then leaves what the device still reads rather than free
// memory under it.
TEST_F(Direct3D12, aHungDeviceCostsOnlyBoundedWaitsAndKeepsWhatItStillReads) {
    regions[0].publish(800, 450);
    start();
    frames(3);
    world().d3d12.hung = true;
    world().d3d12.signalsBehind = 1;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(frame(), XR_SUCCESS);
        EXPECT_EQ(lastFrame().quads().size(), 2u);
    }
    EXPECT_EQ(world().d3d12.fenceWaitsTimedOut, 2) << "once for each panel's oldest slot";
    const size_t mark = logMark();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)",
                     "AVISO: Panel[0] el dispositivo D3D12 sigue leyendo sus recursos: quedan "
                     "sin liberar.",
                     "SAVE[1]: guardado (modo world)",
                     "AVISO: Panel[1] el dispositivo D3D12 sigue leyendo sus recursos: quedan "
                     "sin liberar.",
                     "AVISO: el dispositivo D3D12 no termino las copias del overlay: su fence "
                     "queda sin liberar."}));
    EXPECT_GT(platform::host::layerObjects12(), 0);
    // What a hung device leaves is past saving; the world is cleared for the fixture's checks.
    std::erase(world().misuse, "a runtime image destroyed while the device still uses it");
    platform::host::clearD3D12();
}

// A device some 150 ms behind as the session ends: the session's end waits for it, within its
// 500 ms, before the runtime destroys the images the layer's copies still write and the layer
// gives back what they read; then everything goes back, without a line.
TEST_F(Direct3D12, theSessionsEndWaitsForADeviceThatRunsBehind) {
    regions[0].publish(800, 450);
    start();
    frames(3);
    world().d3d12.behindMs = 150;
    regions[0].publish(800, 450, 2, 9);
    ASSERT_EQ(frame(), XR_SUCCESS);
    ASSERT_FALSE(world().d3d12.queue.empty()) << "the frame's copies are still to be done";
    const uint64_t before = machine().tick;
    const size_t mark = logMark();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(machine().tick - before, 150u) << "waited until the device was done, and no longer";
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "SAVE[1]: guardado (modo world)"}));
    EXPECT_EQ(platform::host::layerObjects12(), 0);
}

// The layer's objects come with each swapchain and go with it; refused ones leave the panel out
// of frames, with one line, until its next swapchain.
TEST_F(Direct3D12, refusedResourcesLeaveThePanelOutUntilItsNextSwapchain) {
    // The fence, then Main's six objects: a texture, a buffer, three allocators and a list.
    world().d3d12.creationsLeft = 1 + 6 + 2;
    start();
    EXPECT_EQ(lastLine("AVISO: Panel["),
              "AVISO: Panel[1] no pudo crear sus recursos D3D12: el panel queda fuera de los "
              "frames hasta su proxima swapchain.");
    EXPECT_EQ(platform::host::layerObjects12(), 7) << "Inputs' first two given back";
    frames(3);
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_EQ(lastQuad(panelInputs), nullptr);
    for (const std::string& call :
         runtime.callsOn({std::to_string(ScriptedRuntime::id(panel(panelInputs).swapchain))})) {
        EXPECT_EQ(call.find("xrAcquireSwapchainImage"), std::string::npos)
            << "no image of Inputs is taken";
    }
    world().d3d12.creationsLeft = -1;
    regions[1].publish(640, 360);
    frames(3);
    EXPECT_NE(lastQuad(panelInputs), nullptr);
    EXPECT_EQ(platform::host::layerObjects12(), 13);
}

TEST_F(Direct3D12, aListThatCannotBeRecordedLeavesThePanelOutWithOneLine) {
    start();
    frames(2);
    world().d3d12.refuseClose = true;
    frame();
    EXPECT_EQ(lastLine("AVISO: Panel[0]"),
              "AVISO: Panel[0] no pudo grabar sus copias: el panel queda fuera de los frames "
              "hasta su proxima swapchain.");
    frame();
    EXPECT_EQ(lastFrame().quads().size(), 0u);
}

// The double itself: what it refuses is what Direct3D 12 refuses, so that the tests above can
// trust its silence.
TEST_F(Direct3D12, theDoubleRefusesWhatDirect3D12Refuses) {
    ID3D12Device* device = platform::host::device12();
    ID3D12CommandQueue* queue = platform::host::queue12();
    ID3D12Resource* image = platform::host::createImage12(256, 4, 87);
    ID3D12Resource* texture = d3d::createTexture(device, 256, 4, 87, d3d::ResourceState::copyDest);
    ID3D12Resource* buffer = d3d::createBuffer(device, 4096, d3d::Heap::upload);
    ID3D12CommandAllocator* allocator = d3d::createAllocator(device);
    ID3D12GraphicsCommandList* list = d3d::createCommandList(device, allocator);
    ID3D12Fence* fence = d3d::createFence(device);
    const d3d::Footprint fits{0, 87, 256, 4, 1024};
    struct Case {
        const char* what;
        std::function<void()> record;
    };
    const Case cases[] = {
        {"a copy into an image still in RENDER_TARGET",
         [&] {
             d3d::copyTexture(list, image, texture);
         }},
        {"a barrier from a state the texture is not in",
         [&] {
             d3d::transition(list, texture, d3d::ResourceState::copySource,
                             d3d::ResourceState::copyDest);
         }},
        {"rows not 256 bytes apart",
         [&] {
             d3d::copyBufferToTexture(list, texture, buffer, {0, 87, 256, 4, 1028}, 256, 4);
         }},
        {"a footprint not at a multiple of 512",
         [&] {
             d3d::copyBufferToTexture(list, texture, buffer, {256, 87, 256, 2, 1024}, 256, 2);
         }},
        {"a footprint of another format",
         [&] {
             d3d::copyBufferToTexture(list, texture, buffer, {0, 29, 256, 4, 1024}, 256, 4);
         }},
        {"an image left out of RENDER_TARGET",
         [&] {
             d3d::transition(list, image, d3d::ResourceState::renderTarget,
                             d3d::ResourceState::copyDest);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world().misuse.clear();
        ASSERT_TRUE(d3d::resetAllocator(allocator));
        ASSERT_TRUE(d3d::resetCommandList(list, allocator));
        c.record();
        ASSERT_TRUE(d3d::closeCommandList(list));
        d3d::execute(queue, list);
        EXPECT_EQ(world().misuse.size(), 1u);
        world().d3d12.resources[image].state = d3d::ResourceState::renderTarget;
    }
    // A copy that fits is taken; then what the device still reads may be neither reset nor
    // released.
    world().misuse.clear();
    world().d3d12.signalsBehind = 1;
    ASSERT_TRUE(d3d::resetCommandList(list, allocator));
    d3d::copyBufferToTexture(list, texture, buffer, fits, 256, 4);
    ASSERT_TRUE(d3d::closeCommandList(list));
    d3d::execute(queue, list);
    ASSERT_TRUE(d3d::signal(queue, fence, 1));
    EXPECT_EQ(world().misuse, std::vector<std::string>{});
    EXPECT_FALSE(d3d::resetAllocator(allocator));
    d3d::releaseResource(buffer);
    EXPECT_EQ(world().misuse,
              (std::vector<std::string>{"a reset of a command allocator the device still reads",
                                        "a release of a D3D12 resource the device still reads"}));
    EXPECT_TRUE(d3d::waitForFence(fence, 1, 4));
    EXPECT_EQ(d3d::completedValue(fence), 1u);
    world().misuse.clear();
    d3d::releaseCommandList(list);
    d3d::releaseAllocator(allocator);
    d3d::releaseResource(texture);
    d3d::releaseFence(fence);
    platform::host::destroyImage12(image);
    EXPECT_EQ(world().misuse, std::vector<std::string>{});
}
