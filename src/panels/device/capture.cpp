// The graphics APIs the overlay is built on, and the choice between them at session creation.
#include "panels/device/capture.h"
#include "panels/device/d3d11.h"
#include "panels/device/d3d12.h"
#include "panels/device/device.h"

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
