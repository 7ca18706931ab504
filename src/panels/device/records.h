// What the session and each panel keep on the graphics device. The objects are the graphics
// API's own records (device/d3d11.h, device/d3d12.h), written and read only by that API's calls,
// so the rest of the layer holds them without naming a type of any graphics API.
#pragma once

#include <any>

struct GraphicsApi;

// The session's device: the API chosen when its binding was captured, and that API's record of
// the application's device (borrowed) and of what the layer made on it for the whole session.
struct DeviceSession {
    const GraphicsApi* api = nullptr; // null while no session's device is captured
    std::any objects;
    // The device was found lost (removed, hung, reset): nothing more of the layer's goes to it,
    // and the session's frames go on without panels. The next session's device starts afresh.
    bool lost = false;
};

// A panel on the session's device: the API's record of the panel's swapchain images and of its
// picture on the device, which the device copies into those images.
struct PanelDevice {
    std::any objects;
    // `pixels` holds a placeholder newer than the picture on the device.
    bool placeholderPending = false;
};
