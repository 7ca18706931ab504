// What the layer does on the session's device, whichever graphics API serves it.
#include <cstdio>

#include "layer/log.h"
#include "panels/device/device.h"
#include "platform/device_result.h"

namespace {

namespace dxgi = platform::dxgi;

// The results that by themselves say the device is gone, whatever it says of itself.
bool meansLost(int32_t result) {
    return result == dxgi::deviceRemoved || result == dxgi::deviceHung ||
           result == dxgi::deviceReset || result == dxgi::driverInternalError;
}

// Returns a std::string, not a pointer, because the default case formats into a buffer local to
// this function.
std::string reasonName(int32_t reason) {
    switch (reason) {
    case dxgi::deviceRemoved:
        return "DXGI_ERROR_DEVICE_REMOVED";
    case dxgi::deviceHung:
        return "DXGI_ERROR_DEVICE_HUNG";
    case dxgi::deviceReset:
        return "DXGI_ERROR_DEVICE_RESET";
    case dxgi::driverInternalError:
        return "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
    case dxgi::invalidCall:
        return "DXGI_ERROR_INVALID_CALL";
    default:
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", unsigned(reason));
        return hex;
    }
}

// Reads `device.api` unchecked, so a session's API must be captured; deviceLostOn tests that
// before it calls here.
void loseDevice(int32_t reason) {
    DeviceSession& device = layerState.device;
    device.lost = true;
    layerLog(std::string("ERROR: el dispositivo ") + device.api->name + " se perdio (" +
             reasonName(reason) + "): los paneles quedan fuera de los frames hasta la proxima " +
             "sesion.");
}

} // namespace

bool deviceLost() {
    return layerState.device.lost;
}

// Zero is no failure code, so the device's own answer alone decides. With no API captured this is
// true as well.
bool deviceWorks() {
    return !deviceLostOn(0);
}

bool deviceLostOn(int32_t result) {
    const DeviceSession& device = layerState.device;
    // Once `lost` is set the device is not asked again, which also keeps the log to one line per
    // session.
    if (device.api == nullptr || device.lost) {
        return device.lost;
    }
    int32_t reason = device.api->removedReason();
    // The device's own reason wins; `result` counts only while the device reports none. With
    // removedReason() at 0, deviceHung becomes the reason and loses the device, while invalidCall
    // leaves it at 0 and the session goes on.
    if (reason >= 0 && meansLost(result)) {
        reason = result;
    }
    if (reason < 0) {
        loseDevice(reason);
    }
    return device.lost;
}

XrSwapchainImageBaseHeader* swapchainImageArray(PanelState& panel, uint32_t count) {
    const GraphicsApi* api = layerState.device.api;
    return api != nullptr ? api->imageArray(panel, count) : nullptr;
}

// deviceWorks() asks the device afresh, so a loss first noticed here is marked and logged.
void waitForDeviceWork() {
    // A lost device finishes nothing more: waiting for it would only cost the bound.
    if (const GraphicsApi* api = layerState.device.api; api != nullptr && deviceWorks()) {
        api->waitForDevice();
    }
}

void releasePanelDevice(PanelState& panel, bool callDevice) {
    if (const GraphicsApi* api = layerState.device.api) {
        api->releasePicture(panel, callDevice);
    }
    panel.device = PanelDevice{};
}

// Panels must go through releasePanelDevice first: the reset below nulls `api`, after which their
// pictures would no longer be released.
void endDeviceSession(bool callDevice) {
    if (const GraphicsApi* api = layerState.device.api) {
        api->endSession(callDevice);
    }
    layerState.device = DeviceSession{};
}
