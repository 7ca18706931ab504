// A Direct3D 12 device and a direct queue on whatever Wine offers (vkd3d on a Vulkan driver),
// for the programs that run on one; what is missing is said in words a reader can act on.
#pragma once

#include "platform/windows/win32.h"

#include <d3d12.h>

#include <cstdio>
#include <string>

struct D3D12Device {
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    std::string missing; // why there is none

    bool create() {
        const HRESULT created =
            D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                              reinterpret_cast<void**>(&device));
        if (FAILED(created)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(created));
            missing = std::string("no Direct3D 12 device (D3D12CreateDevice ") + code +
                      "): Wine's d3d12 needs a Vulkan driver (the packages mesa-vulkan-drivers "
                      "and libvulkan1) and a display (Xvfb)";
            return false;
        }
        D3D12_COMMAND_QUEUE_DESC desc{};
        desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        if (FAILED(device->CreateCommandQueue(&desc, __uuidof(ID3D12CommandQueue),
                                              reinterpret_cast<void**>(&queue)))) {
            missing = "no direct command queue on the Direct3D 12 device";
            return false;
        }
        return true;
    }
    void release() {
        if (queue != nullptr) {
            queue->Release();
        }
        if (device != nullptr) {
            device->Release();
        }
        queue = nullptr;
        device = nullptr;
    }
};
