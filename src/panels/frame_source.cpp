// A panel's frame source: the companion application's region, read once per shown frame.
#include <cstring>

#include "layer/log.h"
#include "overlay/swapchains.h"
#include "panels/device_picture.h"
#include "panels/frame_source.h"
#include "panels/pixel_copy.h"
#include "panels/placeholder.h"
#include "placement/anchoring.h"

namespace {

constexpr uint64_t retryIntervalMs = 2000;
constexpr uint32_t sizeTolerance = 8; // pixels a picture may differ before the swapchain follows

bool differsBeyondTolerance(uint32_t a, uint32_t b) {
    return (a > b ? a - b : b - a) > sizeTolerance;
}

void reconnect(PanelState& panel) {
    const uint64_t now = platform::tickCount();
    if (now - panel.lastRetryTick < retryIntervalMs) {
        return;
    }
    panel.lastRetryTick = now;
    if (openFrameSource(panel) == SourceOpening::connected) {
        // The header is first read in the next frame.
        layerLog("Panel[" + decimal(panel.id) + "] app conectada (retry).");
    }
}

} // namespace

SourceOpening openFrameSource(PanelState& panel) {
    if (panel.mapping != nullptr && panel.view != nullptr) {
        return SourceOpening::connected;
    }
    const platform::Handle mapping =
        platform::openFileMapping(panel.sharedMemoryName, platform::MapAccess::readWrite);
    if (mapping == nullptr) {
        return SourceOpening::absent;
    }
    void* view =
        platform::mapView(mapping, platform::MapAccess::readWrite, frame_source::regionSize);
    if (view == nullptr) {
        platform::closeHandle(mapping);
        return SourceOpening::notMappable;
    }
    panel.mapping = mapping;
    panel.view = static_cast<uint8_t*>(view);
    panel.header = reinterpret_cast<const PanelFrameHeader*>(view);
    return SourceOpening::connected;
}

void pollFrameSource(PanelState& panel) {
    if (panel.mapping == nullptr) {
        reconnect(panel);
        return;
    }
    if (panel.header == nullptr || panel.view == nullptr) {
        return;
    }
    // One snapshot of the header: the writer may change it while we look.
    PanelFrameHeader header;
    std::memcpy(&header, panel.view, sizeof header);
    if (header.magic != frame_source::magic) {
        return;
    }
    // Before the active test, so a request works while the writer is not publishing.
    if (header.recenterRequest != panel.lastRecenterRequest) {
        panel.lastRecenterRequest = header.recenterRequest;
        recenterPanel(panel);
    }
    if (header.active == 0) {
        if (panel.hasSourcePicture) {
            panel.hasSourcePicture = false;
            paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
        }
        return;
    }
    const uint32_t w = header.pictureWidth;
    const uint32_t h = header.pictureHeight;
    if (w < frame_source::minPictureSide || h < frame_source::minPictureSide ||
        w > frame_source::maxPictureWidth || h > frame_source::maxPictureHeight) {
        return;
    }
    if (header.sequence == panel.lastFrameId) {
        return;
    }
    const uint32_t targetWidth = limitSwapchainSide(w, frame_source::maxPictureWidth);
    const uint32_t targetHeight = limitSwapchainSide(h, frame_source::maxPictureHeight);
    if (differsBeyondTolerance(targetWidth, panel.width) ||
        differsBeyondTolerance(targetHeight, panel.height)) {
        createPanelSwapchain(panel, targetWidth, targetHeight);
    }
    if (panel.swapchain == XR_NULL_HANDLE || panel.width == 0 || panel.height == 0 ||
        panel.pixels.size() < size_t(panel.width) * panel.height * 4) {
        return;
    }
    const uint8_t* picture = panel.view + frame_source::pictureOffset;
    if (!takePictureOnDevice(panel, picture, w, h)) {
        copyPicture(picture, w, h, panel.pixels.data(), size_t(panel.width) * 4, panel.width,
                    panel.height, opacityByte(panel.opacity));
    }
    panel.hasSourcePicture = true;
}
