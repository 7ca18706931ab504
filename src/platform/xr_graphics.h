// The OpenXR structures of the graphics APIs the overlay is built on: Direct3D 11's and 12's
// session bindings and swapchain images. On Windows they come from the Khronos platform header;
// the host build has no d3d11.h or d3d12.h, so it declares the same layout over opaque interface
// types. Only the graphics APIs' own files include it.
#pragma once

#include <openxr/openxr.h>

#ifdef _WIN32
#include "platform/windows/win32.h"

#include <d3d11.h>
#include <d3d12.h>
#define XR_USE_GRAPHICS_API_D3D11
#define XR_USE_GRAPHICS_API_D3D12
#include <openxr/openxr_platform.h>
#else
struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;
struct ID3D12Device;
struct ID3D12CommandQueue;
struct ID3D12Resource;

typedef struct XrGraphicsBindingD3D11KHR {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    ID3D11Device* device;
} XrGraphicsBindingD3D11KHR;

typedef struct XrSwapchainImageD3D11KHR {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    ID3D11Texture2D* texture;
} XrSwapchainImageD3D11KHR;

typedef struct XrGraphicsBindingD3D12KHR {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    ID3D12Device* device;
    ID3D12CommandQueue* queue;
} XrGraphicsBindingD3D12KHR;

typedef struct XrSwapchainImageD3D12KHR {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    ID3D12Resource* texture;
} XrSwapchainImageD3D12KHR;
#endif

static_assert(sizeof(XrGraphicsBindingD3D11KHR) == 24);
static_assert(sizeof(XrSwapchainImageD3D11KHR) == 24);
static_assert(sizeof(XrGraphicsBindingD3D12KHR) == 32);
static_assert(sizeof(XrSwapchainImageD3D12KHR) == 24);
