// The runtime's refusals of the layer's own calls, each said once a session.
#include <algorithm>

#include "layer/log.h"
#include "overlay/refusals.h"

namespace {

// Turns a failed runtime call into a log line and a decision for the caller. The session's state
// is shared through layerState: refusalsSaid holds the lines already written and sessionLost the
// loss, both reset by initOverlay, and both touched under the layer's lock.
bool meansLoss(XrResult result) {
    return result == XR_ERROR_SESSION_LOST || result == XR_ERROR_INSTANCE_LOST;
}

std::string refusal(const char* function, XrResult result) {
    return std::string("AVISO: el runtime rechazo ") + function + " (codigo " +
           decimal(int32_t(result)) + ")";
}

} // namespace

// The whole text is the key: the same function refused with another code is a new line, and so is
// another ending.
void sayOnce(const std::string& line) {
    std::vector<std::string>& said = layerState.refusalsSaid;
    if (std::find(said.begin(), said.end(), line) == said.end()) {
        said.push_back(line);
        layerLog(line);
    }
}

void noteLoss(const char* function, XrResult result) {
    // Said for the first call that met it: every later one of the session meets it too.
    if (meansLoss(result) && !layerState.sessionLost) {
        layerState.sessionLost = true;
        sayOnce(refusal(function, result) +
                ": sesion perdida, los paneles vuelven con la proxima sesion.");
    }
}

Refused runtimeRefused(const char* function, XrResult result, bool onSwapchain,
                       const char* otherwise) {
    // Loss is tested first, so it wins even for a call that named a swapchain.
    if (meansLoss(result)) {
        noteLoss(function, result);
        return Refused::sessionLost;
    }
    // An invalid handle on any other call falls through to `retry`, as the handle at fault need
    // not be a swapchain.
    if (onSwapchain && result == XR_ERROR_HANDLE_INVALID) {
        sayOnce(refusal(function, result) + ": la swapchain se descarta y se crea otra.");
        return Refused::swapchainGone;
    }
    sayOnce(refusal(function, result) + otherwise);
    return Refused::retry;
}

namespace {

// Null handles are skipped, so callers can pass empty slots, as retireCurrent does. The handle
// comes by value: clearing the stored copy is left to the caller.
template <class Handle, class Destroy>
void destroySaying(Handle handle, Destroy destroy, const char* function) {
    if (handle == XR_NULL_HANDLE || destroy == nullptr) {
        return;
    }
    if (const XrResult result = destroy(handle); XR_FAILED(result)) {
        runtimeRefused(function, result, false, notRetried);
    }
}

} // namespace

void destroySwapchain(XrSwapchain swapchain) {
    destroySaying(swapchain, layerState.nextLayer.xrDestroySwapchain, "xrDestroySwapchain");
}

void destroySpace(XrSpace space) {
    destroySaying(space, layerState.nextLayer.xrDestroySpace, "xrDestroySpace");
}
