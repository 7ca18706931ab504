// A panel's swapchain: a BGRA format the runtime offers, its images listed, older ones retired
// two deep.
#include <algorithm>
#include <vector>

#include "layer/log.h"
#include "overlay/refusals.h"
#include "overlay/swapchains.h"
#include "panels/device/device.h"
#include "panels/device_picture.h"
#include "panels/placeholder.h"

uint32_t limitSwapchainSide(uint32_t requested, uint32_t largest) {
    uint32_t side = requested < minSwapchainSide ? minSwapchainSide : requested;
    side = side > largest ? largest : side;
    return side % 2 == 1 ? side + 1 : side;
}

namespace {

// What the runtime lists; empty when it cannot say. A runtime reporting thousands of formats is
// not believed, and an entry it left unwritten (0, no format) is no format.
std::vector<int64_t> runtimeFormats() {
    const PFN_xrEnumerateSwapchainFormats enumerate =
        layerState.nextLayer.xrEnumerateSwapchainFormats;
    if (enumerate == nullptr) {
        return {};
    }
    uint32_t count = 0;
    XrResult result = enumerate(layerState.session, 0, &count, nullptr);
    std::vector<int64_t> formats;
    if (XR_SUCCEEDED(result) && count != 0 && count <= 256) {
        formats.assign(count, 0);
        result = enumerate(layerState.session, count, &count, formats.data());
        formats.resize(XR_SUCCEEDED(result) ? std::min<size_t>(count, formats.size()) : 0);
    }
    noteLoss("xrEnumerateSwapchainFormats", result);
    formats.erase(std::remove(formats.begin(), formats.end(), 0), formats.end());
    return formats;
}

} // namespace

void chooseSwapchainFormat() {
    // The pictures are ordinary Windows pictures, sRGB-encoded. A runtime reads any format that
    // is not _SRGB as linear values and encodes them again: blacks lifted, colours washed out.
    const std::vector<int64_t> formats = runtimeFormats();
    const auto listed = [&](int64_t format) {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    layerState.swapchainRgba = false;
    if (listed(formatBgraSrgb)) {
        layerState.swapchainFormat = formatBgraSrgb;
        layerLog("Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB).");
    } else if (listed(formatBgra) || (!listed(formatRgbaSrgb) && !listed(formatRgba))) {
        layerState.swapchainFormat = formatBgra;
        layerLog(formats.empty()
                     ? "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no dio su lista."
                     : "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no ofrece 91.");
    } else {
        // Neither BGRA format: the runtime would refuse them. Red and blue are swapped in the
        // one copy that already sets alpha, and the placeholder is painted that way round.
        layerState.swapchainRgba = true;
        layerState.swapchainFormat = listed(formatRgbaSrgb) ? formatRgbaSrgb : formatRgba;
        layerLog(layerState.swapchainFormat == formatRgbaSrgb
                     ? "Formato de swapchain: 29 (R8G8B8A8_UNORM_SRGB), el runtime no ofrece 91 "
                       "ni 87."
                     : "Formato de swapchain: 28 (R8G8B8A8_UNORM), el runtime no ofrece 91, 87 "
                       "ni 29.");
    }
}

namespace {

constexpr uint64_t retryMs = 2000; // between two requests for a swapchain the runtime refused

// More images than any runtime hands out: a count beyond it is not believed.
constexpr uint32_t mostImages = 64;

// Lists `swapchain`'s images into the panel's room for them. True only when the runtime listed
// at least one and every image listed is there: a panel may write into any of them.
bool listImages(PanelState& panel, XrSwapchain swapchain, XrResult& result, uint32_t& count) {
    const PFN_xrEnumerateSwapchainImages enumerate =
        layerState.nextLayer.xrEnumerateSwapchainImages;
    count = 0;
    result = enumerate(swapchain, 0, &count, nullptr);
    if (XR_FAILED(result) || count == 0 || count > mostImages) {
        return false;
    }
    XrSwapchainImageBaseHeader* listed = swapchainImageArray(panel, count);
    if (listed == nullptr) {
        return false;
    }
    uint32_t written = 0;
    result = enumerate(swapchain, count, &written, listed);
    if (XR_FAILED(result) || written != count) {
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        if (!swapchainHasImage(panel, index)) {
            return false;
        }
    }
    return true;
}

// A new swapchain, or none, has no image out: nothing waits to be waited for or given back.
void forgetImagesOut(PanelState& panel) {
    panel.imageAwaitingWait = false;
    panel.imageAwaitingRelease = false;
    panel.releasesRefused = 0;
}

// The current swapchain joins the retired ones, the oldest of which goes: the runtime may still
// be composing a frame from the replaced swapchains, so they live on for two more replacements.
void retireCurrent(PanelState& panel) {
    destroySwapchain(panel.retiredSwapchains[1]);
    panel.retiredSwapchains[1] = panel.retiredSwapchains[0];
    panel.retiredSwapchains[0] = panel.swapchain;
    panel.swapchain = XR_NULL_HANDLE;
}

} // namespace

bool createPanelSwapchain(PanelState& panel, uint32_t width, uint32_t height) {
    width = limitSwapchainSide(width, frame_source::maxPictureWidth);
    height = limitSwapchainSide(height, frame_source::maxPictureHeight);
    NextLayerFunctions& next = layerState.nextLayer;
    if (next.xrCreateSwapchain == nullptr || next.xrEnumerateSwapchainImages == nullptr ||
        layerState.sessionLost) {
        return false;
    }

    XrSwapchainCreateInfo request{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    request.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    request.format = layerState.swapchainFormat; // the session's, also for a re-creation
    request.sampleCount = 1;
    request.width = width;
    request.height = height;
    request.faceCount = 1;
    request.arraySize = 1;
    request.mipCount = 1;
    XrSwapchain created = XR_NULL_HANDLE;
    const std::string tag =
        "ERROR: swapchain[" + decimal(panel.id) + "] " + decimal(width) + "x" + decimal(height);
    const XrResult result = next.xrCreateSwapchain(layerState.session, &request, &created);
    if (XR_FAILED(result) || created == XR_NULL_HANDLE) {
        sayOnce(tag + " rechazada (" + decimal(int32_t(result)) + ").");
        noteLoss("xrCreateSwapchain", result);
        return false;
    }
    // Listed into fresh room before anything changes: a swapchain whose images the runtime does
    // not list is of no use, and the panel goes on with the one it has, listed again.
    XrResult listing = XR_SUCCESS;
    uint32_t imageCount = 0;
    if (!listImages(panel, created, listing, imageCount)) {
        sayOnce(tag + " sin imagenes (" + decimal(int32_t(listing)) + ").");
        noteLoss("xrEnumerateSwapchainImages", listing);
        if (listing != XR_ERROR_HANDLE_INVALID) { // otherwise gone for the runtime already
            destroySwapchain(created);
        }
        XrResult relisting = XR_SUCCESS;
        uint32_t count = 0;
        if (panel.swapchain != XR_NULL_HANDLE && !layerState.sessionLost &&
            !listImages(panel, panel.swapchain, relisting, count)) {
            if (relisting == XR_ERROR_HANDLE_INVALID) {
                panel.swapchain = XR_NULL_HANDLE;
            }
            retireCurrent(panel);
            panel.swapchainWanted = true;
        }
        return false;
    }

    if (next.xrDestroySwapchain != nullptr) {
        retireCurrent(panel);
    }
    panel.swapchain = created;
    panel.width = width;
    panel.height = height;
    panel.skipNextFrame = true;
    forgetImagesOut(panel);
    panel.swapchainWanted = false;

    panel.pixels.resize(size_t(width) * height * 4, 0);
    createDevicePicture(panel);
    paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
    layerLog("Swapchain[" + decimal(panel.id) + "] -> " + decimal(width) + "x" + decimal(height) +
             " (" + decimal(imageCount) + " imagenes).");
    return true;
}

void releasePanelSwapchains(PanelState& panel, bool callRuntime) {
    if (callRuntime && layerState.session != XR_NULL_HANDLE) {
        // Destroying a swapchain also ends an image still waiting for its wait or its release.
        for (XrSwapchain swapchain :
             {panel.swapchain, panel.retiredSwapchains[0], panel.retiredSwapchains[1]}) {
            destroySwapchain(swapchain);
        }
    }
    panel.swapchain = XR_NULL_HANDLE;
    panel.retiredSwapchains[0] = XR_NULL_HANDLE;
    panel.retiredSwapchains[1] = XR_NULL_HANDLE;
    forgetImagesOut(panel);
    panel.swapchainWanted = false;
    releasePanelDevice(panel, callRuntime);
    panel.pixels.clear();
}

bool swapchainHasImage(const PanelState& panel, uint32_t index) {
    const GraphicsApi* api = layerState.device.api;
    return api != nullptr && api->hasImage(panel, index);
}

bool remakePanelSwapchain(PanelState& panel, bool forget) {
    if (forget) {
        // Gone for the runtime: no call may name it again, its destruction included.
        panel.swapchain = XR_NULL_HANDLE;
        forgetImagesOut(panel);
    }
    // The picture is taken again, into the new swapchain's picture.
    panel.lastFrameId = frame_source::noSequence;
    panel.swapchainRefusedAt = platform::tickCount();
    if (createPanelSwapchain(panel, panel.width, panel.height)) {
        panel.swapchainRefusedAt = 0;
        return true;
    }
    panel.swapchainWanted = panel.swapchain == XR_NULL_HANDLE;
    return false;
}

void askForWantedSwapchain(PanelState& panel) {
    if (panel.swapchainWanted && platform::tickCount() - panel.swapchainRefusedAt >= retryMs) {
        remakePanelSwapchain(panel, false);
    }
}
