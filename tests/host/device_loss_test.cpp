// The simulator's device lost in the middle of a session, between two frames or at any call the
// layer makes on it, on Direct3D 11 and 12: one line names the reason, from then on the frames
// are the application's own, nothing more of the layer's reaches the device, the session's end
// gives everything back without waiting for it, and the next session, on the application's new
// device, has its panels again.
#include <algorithm>
#include <cstring>

#include "host/harness.h"
#include "platform/device_result.h"
#include "support/regions.h"

using platform::host::world;
namespace dxgi = platform::dxgi;

namespace {

struct Loss {
    const char* name;
    Binding api;
    const char* call; // the layer's call at which the device goes; null: between two frames
    int32_t reason;
    bool reported;     // GetDeviceRemovedReason says it (a driver may say it late)
    const char* named; // what the line calls it
    bool designsPath;  // the device refused the panels' own textures before
    bool deviceBehind; // the device lags, so that the layer waits for it
    bool fencesStay;   // its fences keep their values instead of reading UINT64_MAX
    bool still;        // the apps stop publishing before: only the placeholders are copied
};

constexpr int32_t outOfMemory = int32_t(0x8007000E);

const Loss losses[] = {
    {"d3d11_between_frames", Binding::d3d11, nullptr, dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
    {"d3d11_map", Binding::d3d11, "d3d11.mapTexture", dxgi::deviceReset, true,
     "DXGI_ERROR_DEVICE_RESET"},
    {"d3d11_map_unreported", Binding::d3d11, "d3d11.mapTexture", dxgi::driverInternalError, false,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d11_placeholder_map", Binding::d3d11, "d3d11.mapTexture", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG", false, false, false, true},
    {"d3d11_unmap", Binding::d3d11, "d3d11.unmapTexture", dxgi::deviceRemoved, true,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d11_copy_region", Binding::d3d11, "d3d11.copyTextureRegion", dxgi::invalidCall, true,
     "DXGI_ERROR_INVALID_CALL"},
    {"d3d11_copy", Binding::d3d11, "d3d11.copyTexture", dxgi::driverInternalError, true,
     "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
    {"d3d11_create", Binding::d3d11, "d3d11.createTexture", outOfMemory, true, "0x8007000E"},
    {"d3d11_update", Binding::d3d11, "d3d11.uploadTexture", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG", true},
    {"d3d12_between_frames", Binding::d3d12, nullptr, dxgi::deviceReset, true,
     "DXGI_ERROR_DEVICE_RESET"},
    {"d3d12_fence_only", Binding::d3d12, nullptr, dxgi::deviceHung, false,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d12_fences_stay", Binding::d3d12, nullptr, dxgi::deviceHung, true, "DXGI_ERROR_DEVICE_HUNG",
     false, true, true},
    {"d3d12_signal_fences_stay", Binding::d3d12, "d3d12.signal", dxgi::deviceRemoved, false,
     "DXGI_ERROR_DEVICE_REMOVED", false, false, true},
    {"d3d12_signal", Binding::d3d12, "d3d12.signal", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
    {"d3d12_signal_unreported", Binding::d3d12, "d3d12.signal", dxgi::deviceHung, false,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d12_execute", Binding::d3d12, "d3d12.execute", dxgi::driverInternalError, true,
     "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
    {"d3d12_close", Binding::d3d12, "d3d12.closeCommandList", dxgi::deviceRemoved, false,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d12_reset_allocator", Binding::d3d12, "d3d12.resetAllocator", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
    {"d3d12_reset_list", Binding::d3d12, "d3d12.resetCommandList", dxgi::deviceReset, true,
     "DXGI_ERROR_DEVICE_RESET"},
    {"d3d12_barrier", Binding::d3d12, "d3d12.transition", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
    {"d3d12_upload_copy", Binding::d3d12, "d3d12.copyBufferToTexture", dxgi::deviceRemoved, true,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d12_image_copy", Binding::d3d12, "d3d12.copyTexture", outOfMemory, true, "0x8007000E"},
    {"d3d12_fence_wait", Binding::d3d12, "d3d12.waitForFence", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG", false, true},
    {"d3d12_create_texture", Binding::d3d12, "d3d12.createTexture", dxgi::deviceRemoved, true,
     "DXGI_ERROR_DEVICE_REMOVED"},
    {"d3d12_create_buffer", Binding::d3d12, "d3d12.createBuffer", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
    {"d3d12_map", Binding::d3d12, "d3d12.mapBuffer", dxgi::deviceReset, true,
     "DXGI_ERROR_DEVICE_RESET"},
    {"d3d12_create_allocator", Binding::d3d12, "d3d12.createAllocator", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
    {"d3d12_create_list", Binding::d3d12, "d3d12.createCommandList", dxgi::deviceHung, true,
     "DXGI_ERROR_DEVICE_HUNG"},
};

std::string lossLine(const Loss& loss) {
    return std::string("ERROR: el dispositivo ") +
           (loss.api == Binding::d3d11 ? "D3D11" : "D3D12") + " se perdio (" + loss.named +
           "): los paneles quedan fuera de los frames hasta la proxima sesion.";
}

} // namespace

class DeviceLoss : public LayerHarness, public ::testing::WithParamInterface<Loss> {
protected:
    FrameSourceRegion regions[2] = {FrameSourceRegion(frame_source::mainRegionName),
                                    FrameSourceRegion(frame_source::inputsRegionName)};
    uint8_t seed = 0;

    // The companion apps' next pictures; every fourth frame another size, for new swapchains.
    void publishNext() {
        const bool small = (seed / 4) % 2 == 1;
        regions[0].publish(small ? 256 : 320, small ? 144 : 180, seed, seed);
        regions[1].publish(small ? 320 : 256, small ? 180 : 144, seed, uint8_t(seed + 100));
        seed++;
    }
    void stopPublishing() {
        for (FrameSourceRegion& region : regions) {
            region.set(offsetof(PanelFrameHeader, active), 0);
        }
    }
    size_t lossLines() const {
        size_t count = 0;
        for (const std::string& line : log()) {
            count += line.rfind("ERROR: el dispositivo", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    bool passedThrough() const {
        return lastFrame().address == &application.info && lastFrame().quads().empty();
    }
};

TEST_P(DeviceLoss, oneLineThenTheApplicationsFramesAndNothingMoreOnTheDeviceUntilTheNextSession) {
    const Loss& loss = GetParam();
    binding = loss.api;
    machine().refuseTextures = loss.designsPath;
    world().d3d12.signalsBehind = loss.deviceBehind ? 10 : 0;
    publishNext();
    start();
    for (int i = 0; i < 3; ++i) {
        publishNext();
        frame();
    }
    ASSERT_EQ(lastFrame().quads().size(), 2u) << "both panels before the loss";

    // Once the layer knows, no panel asks the runtime for an image or a swapchain either.
    std::vector<std::string> panelCallsAfter;
    runtime.onCall = [&](const std::string& call) {
        if (layerState.device.lost && (call.rfind("xrAcquireSwapchainImage", 0) == 0 ||
                                       call.rfind("xrCreateSwapchain", 0) == 0)) {
            panelCallsAfter.push_back(call);
        }
    };
    int lostAt = -1;
    int frameNumber = 0;
    size_t atLoss = 0;
    const auto lose = [&] {
        lostAt = frameNumber;
        atLoss = logMark();
        platform::host::loseDevice(loss.reason, loss.reported, loss.fencesStay);
    };
    if (loss.call == nullptr) {
        // The apps stop publishing: with only the placeholders to copy, no call of the layer's
        // fails, and only asking the device tells.
        stopPublishing();
        frame();
        lose();
    } else {
        if (loss.still) {
            stopPublishing();
        }
        machine().onDeviceCall = [&](const char* call) {
            if (lostAt < 0 && std::strcmp(call, loss.call) == 0) {
                lose();
            }
        };
    }
    // The loss is found in its own frame or, after a call that answers nothing, in the next.
    for (; frameNumber < 20 && lossLines() == 0; ++frameNumber) {
        if (loss.call != nullptr && !loss.still) {
            publishNext();
        }
        EXPECT_EQ(frame(), XR_SUCCESS);
    }
    ASSERT_GE(lostAt, 0) << "the device was never called so";
    // The frame that found it leaves out the panels from the one whose work found it: Inputs
    // always, and Main unless it came before.
    EXPECT_EQ(lastQuad(panelInputs), nullptr);
    EXPECT_EQ(lastFrame().layers.size(), size_t(lastQuad(panelMain) != nullptr ? 2 : 1));
    EXPECT_LE(frameNumber - 1 - lostAt, 1)
        << "found " << frameNumber - 1 - lostAt << " frames late";
    // What the loss brings: its line, and no line of what failed because of it.
    std::vector<std::string> warnings;
    for (const std::string& line : eventsSince(atLoss)) {
        if (line.rfind("AVISO", 0) == 0 || line.rfind("ERROR", 0) == 0) {
            warnings.push_back(line);
        }
    }
    EXPECT_EQ(warnings, std::vector<std::string>{lossLine(loss)});
    const std::vector<std::string> sinceLoss = logSince(atLoss);
    const auto lineAt = std::find(sinceLoss.begin(), sinceLoss.end(), lossLine(loss));
    EXPECT_EQ(std::count_if(lineAt, sinceLoss.end(),
                            [](const std::string& line) { return line.rfind("INJECT[", 0) == 0; }),
              0)
        << "no quad after the line";
    const size_t mark = logMark();

    // Lost between two frames, the device is asked before it gets any work of the next; a call
    // that answered with the loss is the last it got.
    const std::vector<std::string> work = world().workAfterLoss;
    if (loss.call == nullptr) {
        EXPECT_EQ(work, std::vector<std::string>{});
    }
    if (world().workWhenAnswered != SIZE_MAX) {
        EXPECT_EQ(work.size(), world().workWhenAnswered) << ::testing::PrintToString(work);
    }
    const size_t acquires = runtime.callsNamed("xrAcquireSwapchainImage").size();
    for (int i = 0; i < 5; ++i) {
        publishNext(); // new pictures, and a new size, come all the same
        EXPECT_EQ(frame(), XR_SUCCESS);
        EXPECT_TRUE(passedThrough()) << "frame " << i << " after the loss";
    }
    EXPECT_EQ(world().workAfterLoss, work) << "the device is left alone";
    EXPECT_EQ(runtime.callsNamed("xrAcquireSwapchainImage").size(), acquires);
    EXPECT_EQ(panelCallsAfter, std::vector<std::string>{});
    runtime.onCall = nullptr;

    const int waits = world().d3d12.fenceWaits;
    const uint64_t tick = machine().tick;
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(world().d3d12.fenceWaits, waits) << "no wait on a lost device";
    EXPECT_EQ(machine().tick, tick);
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "SAVE[1]: guardado (modo world)"}));
    EXPECT_EQ(world().workAfterLoss, work);
    EXPECT_EQ(platform::host::layerObjects12(), 0) << "everything given back";
    EXPECT_EQ(platform::host::layerTextures(), 0);
    EXPECT_EQ(machine().contextReferences, 0);

    // The application makes a new device and a new session on it.
    machine().onDeviceCall = nullptr;
    platform::host::newDevice();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(4); // Main's swapchain follows its picture's size, and sits a frame out
    EXPECT_EQ(lastFrame().quads().size(), 2u) << "the panels are back";
    EXPECT_EQ(lossLines(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, DeviceLoss, ::testing::ValuesIn(losses),
                         [](const ::testing::TestParamInfo<Loss>& run) {
                             return std::string(run.param.name);
                         });
