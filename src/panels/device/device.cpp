// What the layer does on the session's device, whichever graphics API serves it.
#include "panels/device/device.h"

XrSwapchainImageBaseHeader* swapchainImageArray(PanelState& panel, uint32_t count) {
    const GraphicsApi* api = layerState.device.api;
    return api != nullptr ? api->imageArray(panel, count) : nullptr;
}

void waitForDeviceWork() {
    if (const GraphicsApi* api = layerState.device.api) {
        api->waitForDevice();
    }
}

void releasePanelDevice(PanelState& panel, bool callDevice) {
    if (const GraphicsApi* api = layerState.device.api) {
        api->releasePicture(panel, callDevice);
    }
    panel.device = PanelDevice{};
}

void endDeviceSession(bool callDevice) {
    if (const GraphicsApi* api = layerState.device.api) {
        api->endSession(callDevice);
    }
    layerState.device = DeviceSession{};
}
