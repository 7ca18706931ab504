// The panel's picture into the next image of its swapchain, once per shown frame.
#include "panels/upload.h"
#include "layer/log.h"
#include "overlay/refusals.h"
#include "overlay/swapchains.h"
#include "panels/device_picture.h"

namespace {

constexpr XrDuration imageWaitTimeout = 5'000'000; // 5 ms: the most a panel may hold a frame
// Frames in a row whose release the runtime refused before the swapchain is made anew.
constexpr uint32_t releasesRefusedBeforeRemaking = 3;
constexpr uint32_t noImage = 0xFFFFFFFF;

// A refused image call: the swapchain is made anew where the runtime no longer knows it.
Refused afterRefusal(PanelState& panel, const char* function, XrResult result) {
    const Refused refused = runtimeRefused(function, result, true, triedNextFrame);
    if (refused == Refused::swapchainGone) {
        remakePanelSwapchain(panel, true);
    }
    return refused;
}

// The image waited for last back to the runtime. A refusal keeps it out: the next frame gives it
// back before anything else, and a few refusals in a row retire the swapchain with it.
bool releaseImage(PanelState& panel) {
    const XrSwapchainImageReleaseInfo releaseInfo{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    const XrResult released =
        layerState.nextLayer.xrReleaseSwapchainImage(panel.swapchain, &releaseInfo);
    if (XR_SUCCEEDED(released)) {
        panel.imageAwaitingRelease = false;
        panel.releasesRefused = 0;
        return true;
    }
    panel.imageAwaitingRelease = true;
    if (afterRefusal(panel, "xrReleaseSwapchainImage", released) == Refused::retry &&
        ++panel.releasesRefused >= releasesRefusedBeforeRemaking) {
        sayOnce("AVISO: Panel[" + decimal(panel.id) + "] sin devolver su imagen en " +
                decimal(releasesRefusedBeforeRemaking) + " frames: se crea otra swapchain.");
        remakePanelSwapchain(panel, false);
    }
    return false;
}

} // namespace

bool uploadPanelImage(PanelState& panel) {
    const NextLayerFunctions& next = layerState.nextLayer;
    if (next.xrAcquireSwapchainImage == nullptr || next.xrWaitSwapchainImage == nullptr ||
        next.xrReleaseSwapchainImage == nullptr || layerState.sessionLost ||
        !pictureReachesImages(panel)) {
        return false;
    }
    // While an image of the swapchain is out, no other may be waited for.
    if (panel.imageAwaitingRelease && !releaseImage(panel)) {
        return false;
    }
    if (!panel.imageAwaitingWait) {
        uint32_t index = noImage;
        const XrSwapchainImageAcquireInfo acquireInfo{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
        const XrResult acquired =
            next.xrAcquireSwapchainImage(panel.swapchain, &acquireInfo, &index);
        if (XR_FAILED(acquired)) {
            afterRefusal(panel, "xrAcquireSwapchainImage", acquired);
            return false;
        }
        if (!swapchainHasImage(panel, index)) {
            // A success without an image the runtime listed: which image is out, if any, is
            // unknown, so the swapchain is retired with it.
            sayOnce("AVISO: Panel[" + decimal(panel.id) +
                    "] xrAcquireSwapchainImage no dio una imagen de su swapchain (codigo " +
                    decimal(int32_t(acquired)) + "): se crea otra swapchain.");
            remakePanelSwapchain(panel, false);
            return false;
        }
        panel.pendingImageIndex = index;
    }
    const uint32_t index = panel.pendingImageIndex;

    XrSwapchainImageWaitInfo waitInfo{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    waitInfo.timeout = imageWaitTimeout;
    const XrResult waited = next.xrWaitSwapchainImage(panel.swapchain, &waitInfo);
    if (waited == XR_TIMEOUT_EXPIRED || XR_FAILED(waited)) {
        // An image may only be released after a wait that succeeded, and a wait that timed out
        // or failed leaves it acquired: releasing it would be refused and the image lost for
        // good. The panel sits this frame out and the next one waits for the same image.
        panel.imageAwaitingWait = true;
        if (XR_FAILED(waited)) {
            afterRefusal(panel, "xrWaitSwapchainImage", waited);
        }
        return false;
    }
    panel.imageAwaitingWait = false;
    writePictureInto(panel, index);
    return releaseImage(panel);
}
