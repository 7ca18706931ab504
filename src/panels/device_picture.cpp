#include <cstring>

#include "layer/log.h"
#include "panels/device/device.h"
#include "panels/device_picture.h"
#include "panels/pixel_copy.h"

namespace {

// Nothing of a lost device's is used: its picture is as good as gone.
bool hasDevicePicture(const PanelState& panel) {
    const GraphicsApi* api = layerState.device.api;
    return api != nullptr && !deviceLost() && api->hasPicture(panel);
}

void fallBack(PanelState& panel, const char* what) {
    releaseDevicePicture(panel, true);
    panel.lastFrameId = frame_source::noSequence; // `pixels` take the picture from now on
    layerLog("AVISO: Panel[" + decimal(panel.id) + "] " + what +
             layerState.device.api->withoutPicture);
}

// Opens a write into the picture; a refusal costs the panel its device picture.
bool openWrite(PanelState& panel, PictureRows& rows, bool& deviceBehind) {
    const GraphicsApi& api = *layerState.device.api;
    switch (api.openWrite(panel, rows)) {
    case Write::open:
        return true;
    case Write::deviceBehind:
        deviceBehind = true;
        return false;
    case Write::refused:
        if (!deviceLost()) {
            fallBack(panel, api.writeRefused);
        }
        return false;
    }
    return false;
}

// Only the top-left w x h just written: the rest of the picture keeps what it showed.
void closeWrite(PanelState& panel, uint32_t w, uint32_t h) {
    layerState.device.api->closeWrite(panel, w < panel.width ? w : panel.width,
                                      h < panel.height ? h : panel.height);
}

// A placeholder painted since the last use reaches the device-side picture first, once; a
// device too far behind to take it now takes it at the next use.
void catchUpPlaceholder(PanelState& panel) {
    if (!panel.device.placeholderPending || panel.pixels.empty()) {
        panel.device.placeholderPending = false;
        return;
    }
    PictureRows rows;
    bool deviceBehind = false;
    if (!openWrite(panel, rows, deviceBehind)) {
        return;
    }
    // Already in the swapchain's byte order, alpha set: the rows as they are.
    const size_t rowBytes = size_t(panel.width) * 4;
    for (uint32_t row = 0; row < panel.height; ++row) {
        std::memcpy(rows.data + size_t(row) * rows.rowPitch, panel.pixels.data() + row * rowBytes,
                    rowBytes);
    }
    closeWrite(panel, panel.width, panel.height);
    panel.device.placeholderPending = false;
}

} // namespace

void createDevicePicture(PanelState& panel) {
    releaseDevicePicture(panel, true);
    const GraphicsApi* api = layerState.device.api;
    if (api == nullptr) {
        return;
    }
    if (!api->createPicture(panel)) {
        // Refused by a device that is gone: its line says so, not the panel's.
        if (!deviceLostOn(0)) {
            fallBack(panel, api->pictureRefused);
        }
        return;
    }
    panel.device.placeholderPending = true; // the new picture holds nothing yet
}

void releaseDevicePicture(PanelState& panel, bool callDevice) {
    if (const GraphicsApi* api = layerState.device.api) {
        api->releasePicture(panel, callDevice);
    }
}

bool pictureReachesImages(const PanelState& panel) {
    const GraphicsApi* api = layerState.device.api;
    return api == nullptr ||
           (!deviceLost() && (api->writePixels != nullptr || api->hasPicture(panel)));
}

Take takePictureOnDevice(PanelState& panel, const uint8_t* picture, uint32_t w, uint32_t h,
                         PictureAlpha mode) {
    if (!hasDevicePicture(panel)) {
        return Take::none;
    }
    catchUpPlaceholder(panel);
    PictureRows rows;
    bool deviceBehind = false;
    if (!hasDevicePicture(panel) || !openWrite(panel, rows, deviceBehind)) {
        return deviceBehind ? Take::kept : Take::none;
    }
    copyPicture(picture, w, h, rows.data, rows.rowPitch, panel.width, panel.height,
                opacityByte(panel.opacity), mode);
    closeWrite(panel, w, h);
    return Take::taken;
}

void writePictureInto(PanelState& panel, uint32_t index) {
    const GraphicsApi* api = layerState.device.api;
    if (api == nullptr || !api->hasImage(panel, index)) {
        return;
    }
    if (hasDevicePicture(panel)) {
        catchUpPlaceholder(panel);
    }
    if (hasDevicePicture(panel)) {
        if (!api->copyIntoImage(panel, index) && !deviceLost()) {
            fallBack(panel, api->copyRefused);
        }
    } else if (api->writePixels != nullptr && !panel.pixels.empty() && !deviceLost()) {
        api->writePixels(panel, index);
    }
}
