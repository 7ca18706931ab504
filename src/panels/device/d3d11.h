// Direct3D 11's records: the application's device with its immediate context, on which the
// layer writes and copies the panels' pictures, and each panel's images and textures.
#pragma once

#include <vector>

#include "panels/device/device.h"
#include "platform/xr_graphics.h"

extern const GraphicsApi direct3D11;

// The device is borrowed (no reference held); the context holds the one reference that
// GetImmediateContext gives.
struct Session11 {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

// The picture texture is copied into the swapchain's images on the device; the frame source's
// picture is written into the upload texture through a map on its way there, so its bytes
// cross the CPU once. Both null when the device refused them: the picture then goes by `pixels`
// and UpdateSubresource.
struct Panel11 {
    std::vector<XrSwapchainImageD3D11KHR> images;
    ID3D11Texture2D* picture = nullptr;
    ID3D11Texture2D* upload = nullptr;
};
