// A panel's picture kept on the simulator's device, so that its bytes cross the CPU once: the
// frame source's picture goes straight into memory the device reads, and every frame the device
// copies the picture into the swapchain's image. The same logic on every graphics API, through
// the calls of device/device.h. Where the device refuses the picture, Direct3D 11 still sends
// `pixels` by UpdateSubresource, as the design has it.
#pragma once

#include "layer/layer_state.h"
#include "panels/pixel_copy.h"

// With each new swapchain, at its size and format; the old one goes. One line when refused.
void createDevicePicture(PanelState& panel);
// `callDevice` false at process exit, when the graphics API's module may be gone.
void releaseDevicePicture(PanelState& panel, bool callDevice);
// The frame source's w x h picture into the device-side picture, cut to the panel's size, with
// alpha set to (or scaled by) the panel's opacity, in one pass; what lies outside it stays.
// `kept`: the device is so far behind that the picture keeps the last one taken; `none`: the
// panel has no device-side picture (it may just have lost it, with its line), and the caller
// copies into `pixels` instead.
enum class Take { taken, kept, none };
Take takePictureOnDevice(PanelState& panel, const uint8_t* picture, uint32_t w, uint32_t h,
                         PictureAlpha mode = PictureAlpha::replaced);
// The panel's current picture (the device-side one, or `pixels`) into image `index` of its
// swapchain; nothing when there is no such image.
void writePictureInto(PanelState& panel, uint32_t index);
// False when the panel has neither its device picture nor another way into its images (Direct3D
// 12): it stays out of frames rather than show what the runtime left in them.
bool pictureReachesImages(const PanelState& panel);
