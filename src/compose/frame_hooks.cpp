// The frame hooks: the predicted display time, and the panels appended to every frame.
#include <algorithm>
#include <mutex>
#include <vector>

#include "compose/frame_cost.h"
#include "compose/quad.h"
#include "compose/show_rules.h"
#include "config/car_placement.h"
#include "controls/hotkeys.h"
#include "layer/boundary.h"
#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "layer/log.h"
#include "overlay/swapchains.h"
#include "panels/device/device.h"
#include "panels/frame_source.h"
#include "panels/upload.h"

namespace {

constexpr uint32_t injectLinesPerReset = 8;
constexpr uint64_t heartbeatEvery = 900; // injections, about ten seconds at 90 Hz
constexpr int32_t failuresBeforeDisabling = 15;

using LayerList = std::vector<const XrCompositionLayerBaseHeader*>;

// The first injections after a reset are logged one by one, then a heartbeat now and then.
// True when the heartbeat was written.
bool logInjection(PanelState& panel, size_t layers, const XrCompositionLayerQuad& quad) {
    const std::string id = decimal(panel.id);
    if (panel.injectLogCount < injectLinesPerReset) {
        panel.injectLogCount++;
        layerLog("INJECT[" + id + "] #" + decimal(panel.injectCount) +
                 " layers=" + decimal(uint64_t(layers)) + " tex=" + decimal(panel.width) + "x" +
                 decimal(panel.height) + " mode=" + decimal(int32_t(panel.anchorMode)) + " pos(" +
                 sixDecimals(quad.pose.position.x) + "," + sixDecimals(quad.pose.position.y) + "," +
                 sixDecimals(quad.pose.position.z) + ")");
    } else if (panel.injectCount % heartbeatEvery == 0) {
        layerLog("HEARTBEAT[" + id + "]: inyectados=" + decimal(panel.injectCount) +
                 " endFrames=" + decimal(layerState.frameCounter));
        return true;
    }
    return false;
}

void logLeftOut(PanelState& panel, uint32_t limit) {
    if (!panel.layerLimitLogged) {
        panel.layerLimitLogged = true;
        layerLog("AVISO: Panel[" + decimal(panel.id) + "] omitido: el runtime admite " +
                 decimal(limit) + " capas por frame.");
    }
}

// The panels' part of a frame of a ready overlay. True when at least one quad was appended;
// `submitInfo` then points into `layerList` and `quads`, which the caller keeps alive until the
// runtime returns. `heartbeat`: a heartbeat line was written.
bool composePanels(const XrFrameEndInfo* frameEndInfo, XrCompositionLayerQuad (&quads)[panelCount],
                   LayerList& layerList, XrFrameEndInfo& submitInfo, bool& heartbeat) {
    LayerState& state = layerState;
    state.frameCounter++;
    followPlayerCar();
    applyShowRules();
    // Panels only ever join a frame in which the application shows something of its own.
    if (frameEndInfo == nullptr || frameEndInfo->layers == nullptr ||
        frameEndInfo->layerCount == 0) {
        return false;
    }
    // Once the device is lost the session's frames go on as the application made them.
    if (!deviceWorks()) {
        return false;
    }
    layerList.reserve(size_t(frameEndInfo->layerCount) + panelCount);
    layerList.assign(frameEndInfo->layers, frameEndInfo->layers + frameEndInfo->layerCount);

    bool injected = false;
    for (PanelId id = 0; id < panelCount; ++id) {
        PanelState& panel = state.panels[id];
        // Found lost in this frame: the panels from the one whose work found it are left out.
        if (deviceLost()) {
            break;
        }
        // A panel of 3 to 8 without a swapchain is still looked at: its app may have begun; so
        // is one whose swapchain the runtime stopped knowing.
        if (!panel.visible ||
            (panel.swapchain == XR_NULL_HANDLE && !panel.onDemand && !panel.swapchainWanted)) {
            continue;
        }
        // Hidden by its show rule: the one frame a new swapchain sits out is spent here, so the
        // panel appears in the very frame its rule lets it.
        if (!panel.shownByRule) {
            panel.skipNextFrame = false;
            continue;
        }
        pollFrameSource(panel);
        askForWantedSwapchain(panel);
        if (panel.swapchain == XR_NULL_HANDLE || (panel.onDemand && !panel.publishing)) {
            continue;
        }
        // A swapchain created since the last frame sits out exactly one frame.
        if (panel.skipNextFrame) {
            panel.skipNextFrame = false;
            continue;
        }
        // A frame over the runtime's layer limit fails whole: the application's work is lost.
        if (state.maxLayerCount != 0 && layerList.size() >= state.maxLayerCount) {
            logLeftOut(panel, state.maxLayerCount);
            continue;
        }
        if (!uploadPanelImage(panel) || deviceLost()) {
            continue;
        }
        buildPanelQuad(panel, quads[id]);
        layerList.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quads[id]));
        injected = true;
        panel.injectCount++;
        heartbeat = logInjection(panel, layerList.size(), quads[id]) || heartbeat;
    }
    if (injected) {
        submitInfo = *frameEndInfo;
        submitInfo.layerCount = uint32_t(layerList.size());
        submitInfo.layers = layerList.data();
    }
    return injected;
}

// The locked part of a frame, begun at `startStamp`: the controls, then the panels, whose cost
// is counted and, with a heartbeat, said.
bool composeFrame(const XrFrameEndInfo* frameEndInfo, XrCompositionLayerQuad (&quads)[panelCount],
                  LayerList& layerList, XrFrameEndInfo& submitInfo, uint64_t startStamp) {
    pollHotkeys();
    if (!layerState.overlayReady) {
        return false;
    }
    bool heartbeat = false;
    const bool injected = composePanels(frameEndInfo, quads, layerList, submitInfo, heartbeat);
    countFrameCost(startStamp);
    if (heartbeat) {
        logFrameCost(1);
    }
    return injected;
}

// Failures that the panels' quads cannot cause: the application's timing, the session's
// state, loss of the session or instance. Counting them would hide the panels for nothing
// (SteamVR 2.14.5 hands out a negative display time now and then, and the application's next
// xrEndFrame fails on it).
bool causedByPanels(XrResult result) {
    switch (result) {
    case XR_ERROR_TIME_INVALID:
    case XR_ERROR_SESSION_NOT_RUNNING:
    case XR_ERROR_CALL_ORDER_INVALID:
    case XR_ERROR_SESSION_LOST:
    case XR_ERROR_INSTANCE_LOST:
    case XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED:
        return false;
    default:
        return true;
    }
}

// A refused frame that counts for nothing, said once a session for each code.
void sayNotCounted(XrResult result) {
    std::lock_guard<LayerLock> guard(layerState.lock);
    std::vector<XrResult>& logged = layerState.failuresNotCounted;
    if (std::find(logged.begin(), logged.end(), result) == logged.end()) {
        logged.push_back(result);
        layerLog("AVISO: xrEndFrame fallo (codigo " + decimal(int32_t(result)) +
                 ") por una causa ajena a los paneles; no cuenta para ocultarlos.");
    }
}

// A refusal of a frame of `layers` layers that was the panels': counted, and from the 16th on
// they are hidden.
void countAgainstPanels(XrResult result, uint32_t layers) {
    const std::string code = decimal(int32_t(result));
    if (result == XR_ERROR_LAYER_LIMIT_EXCEEDED) {
        // Refused although it kept to the limit the runtime stated: one Pimax runtime counts a
        // guardian layer of its own. One layer less from the next frame on keeps the panels
        // from being refused again.
        std::lock_guard<LayerLock> guard(layerState.lock);
        if (layers <= layerState.maxLayerCount && layers > 1) {
            if (!layerState.layerLimitLowered) {
                layerState.layerLimitLowered = true;
                layerLog("AVISO: el runtime rechazo un frame de " + decimal(layers) +
                         " capas aunque admite " + decimal(layerState.maxLayerCount) +
                         "; desde ahora se usan " + decimal(layers - 1) + ".");
            }
            layerState.maxLayerCount = layers - 1;
        }
    }
    const int32_t failures = ++endFrameFailureCount;
    if (failures <= failuresBeforeDisabling) {
        layerLog("AVISO: xrEndFrame fallo transitorio (codigo " + code + "), reintentando...");
        return;
    }
    std::lock_guard<LayerLock> guard(layerState.lock);
    for (PanelState& panel : layerState.panels) {
        panel.visible = false;
    }
    layerLog("xrEndFrame fallo repetido (codigo " + code +
             "): overlays DESACTIVADOS (Ctrl+Shift+P/I para reintentar).");
}

// A frame with panels refused, and the application's own layers then refused again with
// `own`. The application's answer is its own and counts for nothing, unless the runtime ended
// the refused frame all the same (XR_ERROR_CALL_ORDER_INVALID for the second submission): then
// whose the refusal was is not known, and it counts only where the panels may have caused it.
void judgeRefusedFrame(XrResult result, XrResult own, uint32_t layers) {
    if (XR_SUCCEEDED(own)) {
        countAgainstPanels(result, layers);
    } else if (own != XR_ERROR_CALL_ORDER_INVALID) {
        sayNotCounted(own);
    } else if (causedByPanels(result)) {
        countAgainstPanels(result, layers);
    } else {
        sayNotCounted(result);
    }
}

} // namespace

XrResult XRAPI_CALL hookWaitFrame(XrSession session, const XrFrameWaitInfo* frameWaitInfo,
                                  XrFrameState* frameState) noexcept {
    const PFN_xrWaitFrame nextWaitFrame = nextSlot(layerState.nextLayer.xrWaitFrame);
    if (nextWaitFrame == nullptr) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    const XrResult result = nextWaitFrame(session, frameWaitInfo, frameState);
    if (XR_FAILED(result) || frameState == nullptr) {
        return result;
    }
    shielded("xrWaitFrame", [&] {
        // A time that is not positive is no time to locate the head at (SteamVR 2.14.5 hands
        // one out now and then): the last good one stays.
        if (frameState->predictedDisplayTime > 0) {
            std::lock_guard<LayerLock> guard(layerState.lock);
            layerState.predictedDisplayTime = frameState->predictedDisplayTime;
        }
    });
    return result;
}

XrResult XRAPI_CALL hookEndFrame(XrSession session, const XrFrameEndInfo* frameEndInfo) noexcept {
    // Per call: the runtime reads these through submitInfo until it returns. Only the quads of
    // the panels in the frame are written, and only they are read.
    XrCompositionLayerQuad quads[panelCount];
    LayerList layerList;
    XrFrameEndInfo submitInfo{};
    bool injected = false;
    const uint64_t startStamp = platform::timestampCounter();
    shielded("xrEndFrame", [&] {
        std::lock_guard<LayerLock> guard(layerState.lock);
        injected = composeFrame(frameEndInfo, quads, layerList, submitInfo, startStamp);
    });

    const PFN_xrEndFrame nextEndFrame = nextSlot(layerState.nextLayer.xrEndFrame);
    if (nextEndFrame == nullptr) {
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    if (!injected) {
        return nextEndFrame(session, frameEndInfo);
    }
    const XrResult result = nextEndFrame(session, &submitInfo);
    if (XR_SUCCEEDED(result)) {
        return result;
    }
    // Whose refusal it was, without guessing: a refused xrEndFrame leaves its frame in progress,
    // so the application's own layers go once more in it. Taken, the application's frame is shown
    // and the panels were at fault; refused again, the application has its own answer.
    const XrResult own = nextEndFrame(session, frameEndInfo);
    shielded("xrEndFrame", [&] { judgeRefusedFrame(result, own, submitInfo.layerCount); });
    return own == XR_ERROR_CALL_ORDER_INVALID ? result : own;
}
