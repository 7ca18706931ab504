// A swapchain's images: acquire, wait and release in OpenXR's order.
#include <algorithm>

#include "rulebook/rulebook.h"

namespace rulebook {

SwapchainImages imagesFor(const XrSwapchainCreateInfo& info, uint32_t count) {
    SwapchainImages images;
    images.staticImage = (info.createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT) != 0;
    images.count = images.staticImage ? 1 : count;
    // The capacity holds for the swapchain's life because acquireImage refuses once every image is
    // out, so acquired never outgrows count.
    images.acquired.reserve(count); // no allocation per frame
    return images;
}

Verdict acquireImage(SwapchainImages& images, const XrSwapchainImageAcquireInfo* info,
                     uint32_t* index) {
    // The acquire info is optional.
    if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      "acquire info of type " + std::to_string(int(info->type)));
    }
    if (index == nullptr) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, "no index output");
    }
    if (images.count == 0) {
        return refuse(XR_ERROR_CALL_ORDER_INVALID, "the swapchain has no images");
    }
    // Counted over acquisitions, not images in flight, so releasing the static image does not make
    // it available again.
    if (images.staticImage && images.acquisitions > 0) {
        return refuse(XR_ERROR_CALL_ORDER_INVALID, "a static image is acquired once only");
    }
    // An image that has been waited for has left acquired but is still out until its release, so
    // it counts here. With count 3, acquired {1, 2} and waited 0, three are in flight and a fourth
    // acquire is refused.
    const size_t inFlight = images.acquired.size() + (images.waited >= 0 ? 1 : 0);
    if (inFlight >= images.count) {
        return refuse(XR_ERROR_CALL_ORDER_INVALID, "every image is acquired");
    }
    *index = images.nextImage;
    images.acquired.push_back(images.nextImage);
    // Indices go round in order: with three images, 0, 1, 2, then 0 again. The check for count 0
    // above keeps this from dividing by zero.
    images.nextImage = (images.nextImage + 1) % images.count;
    images.acquisitions++;
    return {};
}

Verdict checkWait(SwapchainImages& images, const XrSwapchainImageWaitInfo* info) {
    if (Verdict verdict =
            structure(info, XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, "XrSwapchainImageWaitInfo");
        verdict.refused()) {
        return verdict;
    }
    // The record is kept before the order checks, so a wait refused for its order still counts and
    // leaves its time-out, while a malformed info leaves neither.
    images.waits++;
    std::vector<XrDuration>& asked = images.timeoutsAsked;
    // The binary search finds both the duplicate and the place to insert, which keeps the list
    // ascending with each value once.
    const auto at = std::lower_bound(asked.begin(), asked.end(), info->timeout);
    if (at == asked.end() || *at != info->timeout) {
        asked.insert(at, info->timeout);
    }
    if (images.acquired.empty()) {
        return refuse(XR_ERROR_CALL_ORDER_INVALID, "no image acquired and not waited for");
    }
    if (images.waited >= 0) {
        return refuse(XR_ERROR_CALL_ORDER_INVALID, "the image waited for before is not released");
    }
    return {};
}

// XR_TIMEOUT_EXPIRED is a success code in OpenXR, so the outcome is compared with XR_SUCCESS
// itself; XR_SUCCEEDED would let a timed-out image move on to release.
void finishWait(SwapchainImages& images, XrResult outcome) {
    images.timedOut += outcome == XR_TIMEOUT_EXPIRED ? 1 : 0;
    if (outcome != XR_SUCCESS || images.acquired.empty()) {
        return; // still acquired: the same image is waited for again
    }
    images.waited = int(images.acquired.front());
    images.acquired.erase(images.acquired.begin());
}

Verdict releaseImage(SwapchainImages& images, const XrSwapchainImageReleaseInfo* info) {
    if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      "release info of type " + std::to_string(int(info->type)));
    }
    if (images.waited < 0) {
        return refuse(XR_ERROR_CALL_ORDER_INVALID,
                      images.acquired.empty() ? "no image waited for"
                                              : "the image was not waited for successfully");
    }
    images.lastReleased = images.waited;
    // Back to -1, which frees one slot for acquireImage and lets checkWait accept the next wait.
    // lastReleased keeps the index.
    images.waited = -1;
    return {};
}

// Three waits, one of them timed out, with time-outs 0 and 1000 give "waits=3 timed-out=1
// timeout-ns=0,1000". With no waits the text ends after the last equals sign.
std::string describeWaits(const SwapchainImages& images) {
    std::string text = "waits=" + std::to_string(images.waits) +
                       " timed-out=" + std::to_string(images.timedOut) + " timeout-ns=";
    for (size_t i = 0; i < images.timeoutsAsked.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += std::to_string(images.timeoutsAsked[i]);
    }
    return text;
}

} // namespace rulebook
