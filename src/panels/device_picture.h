// A panel's picture kept on the simulator's device, so that its bytes cross the CPU once: the
// frame source's picture goes straight into memory the device reads, and every frame the device
// copies the picture into the swapchain's image. Without it (a device that refuses the
// textures) the picture goes by `pixels` and UpdateSubresource, as the design has it. Direct3D
// 11 and 12 differ only in the device work, which picture_d3d12.h does for Direct3D 12.
#pragma once

#include "layer/layer_state.h"

// With each new swapchain, at its size and format; the old ones go. One line when refused.
void createDevicePicture(PanelState& panel);
// `callDevice` false at process exit, when Direct3D's module may be gone.
void releaseDevicePicture(PanelState& panel, bool callDevice);
// The frame source's w x h picture into the device-side picture, cut to the panel's size, with
// alpha set to the panel's opacity, in one pass; what lies outside it stays. False when the panel
// has none (it may just have lost it, with its line): the caller copies into `pixels` instead.
bool takePictureOnDevice(PanelState& panel, const uint8_t* picture, uint32_t w, uint32_t h);
// The panel's current picture (the device-side one, or `pixels`) into image `index` of its
// swapchain; nothing when there is no such image.
void writePictureInto(PanelState& panel, uint32_t index);
// False in a Direct3D 12 session when the panel lacks its device picture: it has no other way
// into its images, so it stays out of frames rather than show what the runtime left in them.
bool pictureReachesImages(const PanelState& panel);
