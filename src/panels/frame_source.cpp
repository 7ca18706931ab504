// A panel's frame source: the companion application's region, read once per shown frame.
#include <cstring>

#include "compose/frame_cost.h"
#include "config/panel_config.h"
#include "layer/log.h"
#include "overlay/swapchains.h"
#include "panels/device_picture.h"
#include "panels/frame_source.h"
#include "panels/pixel_copy.h"
#include "panels/placeholder.h"
#include "placement/anchoring.h"

namespace {

constexpr uint64_t retryIntervalMs = 2000;
constexpr uint64_t quietReleaseMs =
    10000;                            // a panel of 3 to 8 whose app stopped keeps its swapchain
constexpr uint32_t sizeTolerance = 8; // pixels a picture may differ before the swapchain follows

bool differsBeyondTolerance(uint32_t a, uint32_t b) {
    return (a > b ? a - b : b - a) > sizeTolerance;
}

bool sizeInRange(uint32_t w, uint32_t h) {
    return w >= frame_source::minPictureSide && h >= frame_source::minPictureSide &&
           w <= frame_source::maxPictureWidth && h <= frame_source::maxPictureHeight;
}

void reconnect(PanelState& panel) {
    const uint64_t now = platform::tickCount();
    if (now - panel.lastRetryTick < retryIntervalMs) {
        return;
    }
    // Six regions that are not there cost a lookup each: one of them a frame at most.
    if (panel.onDemand) {
        if (layerState.regionLookFrame == layerState.frameCounter) {
            return;
        }
        layerState.regionLookFrame = layerState.frameCounter;
    }
    panel.lastRetryTick = now;
    if (openFrameSource(panel) == SourceOpening::connected) {
        // The header is first read in the next frame.
        layerLog("Panel[" + decimal(panel.id) + "] app conectada (retry).");
    }
}

// A panel of 3 to 8 out of the frames since its app stopped publishing; its swapchain and
// pictures go once it has been so for a while.
void goQuiet(PanelState& panel) {
    const uint64_t now = platform::tickCount();
    const std::string tag = "Panel[" + decimal(panel.id) + "] ";
    if (panel.publishing) {
        panel.publishing = false;
        panel.quietSince = now;
        layerLog(tag + "fuera de los frames: su app no publica.");
    } else if (panel.swapchain != XR_NULL_HANDLE && now - panel.quietSince >= quietReleaseMs) {
        releasePanelSwapchains(panel);
        panel.lastFrameId = frame_source::noSequence;
        panel.hasSourcePicture = false;
        panel.pictureHasOwnAlpha = false;
        if (panel.editing) {
            panel.editing = false;
            savePanelConfig(panel);
        }
        if (layerState.activePanel == panel.id) {
            layerState.activePanel = panelMain;
        }
        layerLog(tag + "liberado: 10 s sin imagen.");
    }
}

// For a panel of 3 to 8: whether its app publishes, the panel's swapchain and placement made
// with the first picture it can take.
bool publishes(PanelState& panel, const PanelFrameHeader& header) {
    if (header.magic != frame_source::magic || header.active == 0) {
        goQuiet(panel);
        return false;
    }
    if (panel.swapchain == XR_NULL_HANDLE) {
        const uint64_t now = platform::tickCount();
        const bool takeable = sizeInRange(header.pictureWidth, header.pictureHeight) &&
                              header.sequence != frame_source::noSequence;
        // A runtime that refused the swapchain is asked again on the retry rhythm.
        if (!takeable ||
            (panel.swapchainRefusedAt != 0 && now - panel.swapchainRefusedAt < retryIntervalMs)) {
            return false;
        }
        if (!panel.placementLoaded) {
            restorePlacement(panel);
        }
        if (!createPanelSwapchain(panel, header.pictureWidth, header.pictureHeight)) {
            panel.swapchainRefusedAt = now;
            return false;
        }
        panel.swapchainRefusedAt = 0;
    }
    if (!panel.publishing) {
        panel.publishing = true;
        layerLog("Panel[" + decimal(panel.id) + "] presente: su app publica.");
    }
    return true;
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
    if (panel.onDemand && !publishes(panel, header)) {
        return;
    }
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
            panel.pictureHasOwnAlpha = false;
            paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
        }
        return;
    }
    const uint32_t w = header.pictureWidth;
    const uint32_t h = header.pictureHeight;
    if (!sizeInRange(w, h)) {
        return;
    }
    if (header.sequence == frame_source::noSequence) {
        return;
    }
    // An app that says so changes the sequence with every new picture: an old one is not taken
    // again, unless its transparency flag changed.
    const bool newOnly = (header.flags & frame_source::flagNewPicturesOnly) != 0;
    const bool ownAlpha = (header.flags & frame_source::flagOwnAlpha) != 0;
    if (newOnly && header.sequence == panel.lastFrameId && ownAlpha == panel.pictureHasOwnAlpha) {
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
    const PictureAlpha mode = ownAlpha ? PictureAlpha::own : PictureAlpha::replaced;
    const Take take = takePictureOnDevice(panel, picture, w, h, mode);
    if (take == Take::none) {
        copyPicture(picture, w, h, panel.pixels.data(), size_t(panel.width) * 4, panel.width,
                    panel.height, opacityByte(panel.opacity), mode);
    }
    panel.hasSourcePicture = true;
    if (take == Take::kept) {
        return; // the device was too far behind: the next frame takes it
    }
    panel.pictureHasOwnAlpha = ownAlpha;
    countPictureTaken();
    // Taken whole only if the writer did not move on while it was copied; otherwise the next
    // frame takes it again.
    uint32_t sequenceAfter = 0;
    std::memcpy(&sequenceAfter, panel.view + offsetof(PanelFrameHeader, sequence),
                sizeof sequenceAfter);
    if (newOnly && sequenceAfter == header.sequence) {
        panel.lastFrameId = header.sequence;
    }
}
