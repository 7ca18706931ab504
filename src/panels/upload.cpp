// The panel's picture into the next image of its swapchain, once per shown frame.
#include "panels/upload.h"
#include "panels/device_picture.h"

namespace {

constexpr XrDuration imageWaitTimeout = 5'000'000; // 5 ms: the most a panel may hold a frame

} // namespace

bool uploadPanelImage(PanelState& panel) {
    const NextLayerFunctions& next = layerState.nextLayer;
    if (next.xrAcquireSwapchainImage == nullptr || next.xrWaitSwapchainImage == nullptr ||
        next.xrReleaseSwapchainImage == nullptr || !pictureReachesImages(panel)) {
        return false;
    }
    uint32_t index = 0;
    if (!panel.imageAwaitingWait) {
        const XrSwapchainImageAcquireInfo acquireInfo{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
        if (XR_FAILED(next.xrAcquireSwapchainImage(panel.swapchain, &acquireInfo, &index))) {
            return false;
        }
        panel.pendingImageIndex = index;
    }
    index = panel.pendingImageIndex;
    panel.imageAwaitingWait = false;

    XrSwapchainImageWaitInfo waitInfo{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    waitInfo.timeout = imageWaitTimeout;
    const XrResult waited = next.xrWaitSwapchainImage(panel.swapchain, &waitInfo);
    if (waited == XR_TIMEOUT_EXPIRED || XR_FAILED(waited)) {
        // An image may only be released after a wait that succeeded, and a wait that timed out
        // or failed leaves it acquired: releasing it would be refused and the image lost for
        // good. The panel sits this frame out and the next one waits for the same image.
        panel.imageAwaitingWait = true;
        return false;
    }
    const XrSwapchainImageReleaseInfo releaseInfo{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    writePictureInto(panel, index);
    next.xrReleaseSwapchainImage(panel.swapchain, &releaseInfo);
    return true;
}
