// Session end and unload: save each panel, then give back everything the overlay holds.
#include <mutex>

#include "compose/frame_cost.h"
#include "config/panel_config.h"
#include "layer/boundary.h"
#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "overlay/refusals.h"
#include "overlay/swapchains.h"
#include "overlay/teardown.h"
#include "panels/device/device.h"
#include "sim/telemetry.h"

namespace {

// Fewer frames than this say little of a 99th percentile.
constexpr uint32_t sessionEndCostFrames = 100;

void releasePanel(PanelState& panel, bool callRuntime) {
    releasePanelSwapchains(panel, callRuntime);
    platform::releaseMapping(panel.view, panel.mapping);
    panel.header = nullptr;
    panel.lastFrameId = frame_source::noSequence;
    panel.lastRecenterRequest = 0xFFFFFFFF;
    panel.hasSourcePicture = false;
    panel.pictureHasOwnAlpha = false;
    panel.visible = false;
    panel.editing = false;
    panel.hasCarPoseAtFix = false;
    panel.anchorMode = AnchorMode::world;
    panel.publishing = false;
    panel.placementLoaded = false;
    panel.swapchainRefusedAt = 0;
}

} // namespace

void teardownOverlay(TeardownScope scope) {
    LayerState& state = layerState;
    const bool callRuntime = scope == TeardownScope::full;
    // What the session's last frames cost, when there were enough of them to say.
    if (state.overlayReady) {
        logFrameCost(sessionEndCostFrames);
    }
    if (callRuntime) {
        waitForDeviceWork();
    }
    for (PanelState& panel : state.panels) {
        // Saved before the reset below, so the file keeps the panel's mode and car fix.
        shielded("teardown", [&] { savePanelConfig(panel); });
        releasePanel(panel, callRuntime);
    }
    state.carFolder.clear(); // the next session finds its car again, or uses the general files
    if (callRuntime && state.session != XR_NULL_HANDLE) {
        for (XrSpace space : {state.viewSpace, state.localSpace}) {
            destroySpace(space);
        }
    }
    state.viewSpace = XR_NULL_HANDLE;
    state.localSpace = XR_NULL_HANDLE;
    endDeviceSession(callRuntime);
    disconnectTelemetry();
    state.overlayReady = false;
    state.sessionLost = false;
}

XrResult XRAPI_CALL hookDestroySession(XrSession session) noexcept {
    // Torn down before the runtime sees the call, while the swapchains' session still exists.
    shielded("xrDestroySession", [] {
        std::lock_guard<LayerLock> guard(layerState.lock);
        teardownOverlay();
    });
    const PFN_xrDestroySession nextDestroySession = nextSlot(layerState.nextLayer.xrDestroySession);
    if (nextDestroySession == nullptr) {
        return XR_SUCCESS;
    }
    return nextDestroySession(session);
}

XrResult XRAPI_CALL hookDestroyInstance(XrInstance instance) noexcept {
    // OpenXR lets an application destroy its instance with its session alive, and the session
    // and all it holds go with it. So the overlay is given back first, while its handles still
    // live, and the layer forgets them: nothing later, the unload's teardown included, may name
    // a handle of a runtime object that is gone. All of it under the lock, as instance creation
    // writes it: another thread may be creating or destroying an instance of its own meanwhile.
    shielded("xrDestroyInstance", [&] {
        std::lock_guard<LayerLock> guard(layerState.lock);
        if (instance != XR_NULL_HANDLE && instance == layerState.sessionInstance) {
            teardownOverlay();
            layerState.session = XR_NULL_HANDLE;
            layerState.sessionInstance = XR_NULL_HANDLE;
        }
        if (instance == layerState.instance) {
            layerState.instance = XR_NULL_HANDLE;
        }
    });
    const PFN_xrDestroyInstance nextDestroyInstance =
        nextSlot(layerState.nextLayer.xrDestroyInstance);
    if (nextDestroyInstance == nullptr) {
        return XR_SUCCESS;
    }
    return nextDestroyInstance(instance);
}
