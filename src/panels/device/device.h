// The one seam between the layer and a graphics API: the calls that each API's file implements
// (device/d3d11.cpp, device/d3d12.cpp), chosen once, when the session's binding is captured
// (capture.h). Every call runs with the layer's lock held, on the session in
// `layerState.device` and the panel it is given; none waits longer than its bound.
#pragma once

#include <cstdint>

#include "layer/layer_state.h"

// Rows of a picture of the panel's size in memory the device reads, `rowPitch` bytes apart.
struct PictureRows {
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0;
};

// How a write into the picture opened: memory is ready, the device is too far behind to free
// any just now (the picture keeps what it shows), or the device refused.
enum class Write { open, deviceBehind, refused };

struct GraphicsApi {
    // The binding structure of the session's create info that chooses this API.
    XrStructureType bindingType;
    const char* name; // as the log names the device: "D3D11", "D3D12"
    // Takes the session's device from that binding, with the line that names it. False, with
    // the line that says why, when the overlay cannot be built on it.
    bool (*captureSession)(const XrBaseInStructure& binding);
    // Waits, within its bound, for the device to finish the layer's work: before teardown gives
    // back what that work reads.
    void (*waitForDevice)();
    // Gives back the session's objects; `callDevice` false at process exit, when the API's
    // module may be gone already.
    void (*endSession)(bool callDevice);
    // The device's own word on whether it still works: 0 while it does, else the HRESULT that
    // says why it was lost.
    int32_t (*removedReason)();

    // Room for the `count` images of a new swapchain, for the runtime to list into; the images
    // of the swapchain it replaces are forgotten.
    XrSwapchainImageBaseHeader* (*imageArray)(PanelState& panel, uint32_t count);
    bool (*hasImage)(const PanelState& panel, uint32_t index);

    // The panel's picture on the device, at its swapchain's size and format. False when the
    // device refused any of it; nothing is left then.
    bool (*createPicture)(PanelState& panel);
    // Gives it back once the device no longer reads it, within a short bound; a device still
    // reading it after that keeps it, with one line, rather than lose its memory under it.
    void (*releasePicture)(PanelState& panel, bool callDevice);
    bool (*hasPicture)(const PanelState& panel);
    // Opens a write into the picture, then records it: only its top-left width x height, so the
    // rest of the picture keeps what it showed.
    Write (*openWrite)(PanelState& panel, PictureRows& rows);
    void (*closeWrite)(PanelState& panel, uint32_t width, uint32_t height);
    // The picture into image `index`, on its way to the device before the image is released.
    // False when the device refused the work.
    bool (*copyIntoImage)(PanelState& panel, uint32_t index);
    // `pixels` straight into image `index`, for a panel whose picture the device refused; null
    // where the API has no such way, and such a panel stays out of the frames.
    void (*writePixels)(PanelState& panel, uint32_t index);

    // The log's words for what the device refused, and for what follows for the panel.
    const char* pictureRefused;
    const char* writeRefused;
    const char* copyRefused;
    const char* withoutPicture;
};

// A lost device (removed, hung, reset): the layer's work on it stops, with one line that names
// the reason, the session's frames go on without panels, and what the layer made on it is given
// back at the session's end without waiting for it.
// Whether the device was found lost; asks the device nothing.
bool deviceLost();
// Asks the device, once a frame: false once it is lost.
bool deviceWorks();
// A call on the device failed with `result` (0 when it gave none): true when that is the
// device lost, by its own word or by the result itself.
bool deviceLostOn(int32_t result);

// Room for a new swapchain's images in the session's API; null before any capture.
XrSwapchainImageBaseHeader* swapchainImageArray(PanelState& panel, uint32_t count);

// The session's end on the device: a bounded wait for the layer's work, each panel's objects,
// then the session's own.
void waitForDeviceWork();
void releasePanelDevice(PanelState& panel, bool callDevice);
void endDeviceSession(bool callDevice);
