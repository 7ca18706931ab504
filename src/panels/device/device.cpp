// The graphics APIs the overlay is built on, and the choice between them at session creation.
#include "panels/device/device.h"
#include "panels/device/d3d11.h"
#include "panels/device/d3d12.h"

namespace {

// In the order their bindings are looked for; an API of its own is one more entry here.
const GraphicsApi* const graphicsApis[] = {&direct3D11, &direct3D12};

} // namespace

Capture captureDevice(const XrSessionCreateInfo* createInfo) {
    for (const GraphicsApi* api : graphicsApis) {
        const XrBaseInStructure* binding =
            createInfo != nullptr ? findInChain(createInfo->next, api->bindingType) : nullptr;
        if (binding == nullptr) {
            continue;
        }
        // An earlier session's set-up that stopped half-way left its objects on its device.
        for (PanelState& panel : layerState.panels) {
            releasePanelDevice(panel, true);
        }
        endDeviceSession(true);
        layerState.device.api = api;
        if (!api->captureSession(*binding)) {
            endDeviceSession(true);
            return Capture::refused;
        }
        return Capture::taken;
    }
    return Capture::none;
}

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
