// A panel's swapchain: a BGRA format the runtime offers, its images listed, older ones retired
// two deep.
#include <algorithm>
#include <vector>

#include "layer/log.h"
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
// not believed.
std::vector<int64_t> runtimeFormats() {
    const PFN_xrEnumerateSwapchainFormats enumerate =
        layerState.nextLayer.xrEnumerateSwapchainFormats;
    uint32_t count = 0;
    if (enumerate == nullptr || XR_FAILED(enumerate(layerState.session, 0, &count, nullptr)) ||
        count == 0 || count > 256) {
        return {};
    }
    std::vector<int64_t> formats(count);
    if (XR_FAILED(enumerate(layerState.session, count, &count, formats.data()))) {
        return {};
    }
    formats.resize(std::min<size_t>(count, formats.size()));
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

bool createPanelSwapchain(PanelState& panel, uint32_t width, uint32_t height) {
    width = limitSwapchainSide(width, frame_source::maxPictureWidth);
    height = limitSwapchainSide(height, frame_source::maxPictureHeight);
    NextLayerFunctions& next = layerState.nextLayer;
    if (next.xrCreateSwapchain == nullptr) {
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
    const XrResult result = next.xrCreateSwapchain(layerState.session, &request, &created);
    if (XR_FAILED(result) || created == XR_NULL_HANDLE) {
        layerLog("ERROR: swapchain[" + decimal(panel.id) + "] " + decimal(width) + "x" +
                 decimal(height) + " rechazada (" + decimal(int32_t(result)) + ").");
        return false;
    }

    // The runtime may still be composing a frame from the replaced swapchains, so they live
    // on for two more replacements.
    if (next.xrDestroySwapchain != nullptr) {
        if (panel.retiredSwapchains[1] != XR_NULL_HANDLE) {
            next.xrDestroySwapchain(panel.retiredSwapchains[1]);
        }
        panel.retiredSwapchains[1] = panel.retiredSwapchains[0];
        panel.retiredSwapchains[0] = panel.swapchain;
    }
    panel.swapchain = created;
    panel.width = width;
    panel.height = height;
    panel.skipNextFrame = true;
    panel.imageAwaitingWait = false;

    uint32_t imageCount = 0;
    if (next.xrEnumerateSwapchainImages != nullptr) {
        next.xrEnumerateSwapchainImages(created, 0, &imageCount, nullptr);
        // Fresh room, not the replaced swapchain's: a listing that fails would otherwise leave
        // the panel writing into another swapchain's images.
        XrSwapchainImageBaseHeader* listed = swapchainImageArray(panel, imageCount);
        if (listed != nullptr || imageCount == 0) {
            next.xrEnumerateSwapchainImages(created, imageCount, &imageCount, listed);
        }
    }

    panel.pixels.resize(size_t(width) * height * 4, 0);
    createDevicePicture(panel);
    paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
    layerLog("Swapchain[" + decimal(panel.id) + "] -> " + decimal(width) + "x" + decimal(height) +
             " (" + decimal(imageCount) + " imagenes).");
    return true;
}

void releasePanelSwapchains(PanelState& panel, bool callRuntime) {
    const NextLayerFunctions& next = layerState.nextLayer;
    if (callRuntime && layerState.session != XR_NULL_HANDLE && next.xrDestroySwapchain != nullptr) {
        // Destroying a swapchain also ends an image still waiting for its wait.
        for (XrSwapchain swapchain :
             {panel.swapchain, panel.retiredSwapchains[0], panel.retiredSwapchains[1]}) {
            if (swapchain != XR_NULL_HANDLE) {
                next.xrDestroySwapchain(swapchain);
            }
        }
    }
    panel.swapchain = XR_NULL_HANDLE;
    panel.retiredSwapchains[0] = XR_NULL_HANDLE;
    panel.retiredSwapchains[1] = XR_NULL_HANDLE;
    panel.imageAwaitingWait = false;
    releasePanelDevice(panel, callRuntime);
    panel.pixels.clear();
}
