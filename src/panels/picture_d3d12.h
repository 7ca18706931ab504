// A panel's picture on a Direct3D 12 device, and the session's fence: the device work behind
// the panel logic of device_picture.h, recorded on command lists of the layer's own and
// executed on the application's queue.
#pragma once

#include "layer/layer_state.h"

// The session's fence on the application's queue; false when the device refuses it.
bool startSession12(const XrGraphicsBindingD3D12KHR& binding);
// Waits, bounded, for the device to finish the layer's submissions: before teardown releases
// what they read.
void waitForDevice12();
// Releases the fence, unless the device has not passed it; `callDevice` false at process exit,
// when Direct3D's module may be gone.
void endSession12(bool callDevice);

// The panel's picture texture, upload buffer, allocators and list, at its size and format.
// False when the device refused one; nothing is then left.
bool createPicture12(PanelState& panel);
// Releases them once the device no longer reads them, waiting at most `waitMs`; a device
// still reading them after that keeps them, with one line, rather than losing its memory
// under it.
void releasePicture12(PanelState& panel, bool callDevice, uint32_t waitMs);

// Rows for a picture of the panel's size in memory the device reads, in a slot no submission
// in flight reads. False when the device is so far behind that none came free within a short
// wait.
bool beginPictureWrite12(PanelState& panel, platform::MappedTexture& out);
// Records the copy of the top-left width x height just written into the picture texture.
void endPictureWrite12(PanelState& panel, uint32_t width, uint32_t height);
// Records the picture's copy into a swapchain image, which comes and goes in RENDER_TARGET, and
// executes all that is recorded on the application's queue, before the image is released.
// False when the list could not be recorded.
bool copyPictureToImage12(PanelState& panel, ID3D12Resource* image);
