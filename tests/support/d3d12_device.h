// Direct3D 12 for the test programs, the applications and the virtual headset alike: a device and
// a direct queue on whatever Wine offers (vkd3d on a Vulkan driver), with what is missing said in
// words a reader can act on, and the few objects a program needs to copy on a queue and know
// when the copy is done.
#pragma once

#include "platform/windows/win32.h"

#include <d3d12.h>

#include <cstdint>
#include <cstdio>
#include <string>

template <class Object>
void releaseD3D12(Object*& object) {
    if (object != nullptr) {
        object->Release();
    }
    object = nullptr;
}

struct D3D12Device {
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    std::string missing; // why there is none

    // On that adapter, or on Direct3D's choice where it is null.
    bool create(IUnknown* adapter = nullptr, D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0) {
        const HRESULT created = D3D12CreateDevice(adapter, level, __uuidof(ID3D12Device),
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
            release();
            return false;
        }
        return true;
    }
    void release() {
        releaseD3D12(queue);
        releaseD3D12(device);
    }
};

// Why this process can have no Direct3D 12 device, or nothing where it can: one is made and let go.
inline std::string whyNoDirect3D12Device() {
    D3D12Device probe;
    probe.create();
    probe.release();
    return probe.missing;
}

// A direct list on an allocator of its own, open for recording, and a fence at 0.
struct D3D12Commands {
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12Fence* fence = nullptr;

    bool create(ID3D12Device* device) {
        return SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                        __uuidof(ID3D12CommandAllocator),
                                                        reinterpret_cast<void**>(&allocator))) &&
               SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator,
                                                   nullptr, __uuidof(ID3D12GraphicsCommandList),
                                                   reinterpret_cast<void**>(&list))) &&
               SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                             reinterpret_cast<void**>(&fence)));
    }
    void release() {
        releaseD3D12(fence);
        releaseD3D12(list);
        releaseD3D12(allocator);
    }
};

// True once the device has passed the fence's value, within that many milliseconds.
inline bool fenceReached(ID3D12Fence* fence, uint64_t value, DWORD ms) {
    if (fence->GetCompletedValue() >= value) {
        return true;
    }
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const bool passed = done != nullptr && SUCCEEDED(fence->SetEventOnCompletion(value, done)) &&
                        WaitForSingleObject(done, ms) == WAIT_OBJECT_0;
    if (done != nullptr) {
        CloseHandle(done);
    }
    return passed;
}

// A row of that many bytes as a copy between a buffer and a texture lays it out.
inline uint32_t alignedRowPitch(uint32_t bytes) {
    constexpr uint32_t align = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
    return (bytes + align - 1) / align * align;
}

// A buffer of that many bytes in an upload or a readback heap, or null.
inline ID3D12Resource* createBuffer12(ID3D12Device* device, D3D12_HEAP_TYPE type, uint64_t bytes,
                                      D3D12_RESOURCE_STATES state) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = type;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = bytes;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* buffer = nullptr;
    return SUCCEEDED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state,
                                                     nullptr, __uuidof(ID3D12Resource),
                                                     reinterpret_cast<void**>(&buffer)))
               ? buffer
               : nullptr;
}

inline D3D12_RESOURCE_BARRIER transition12(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                           D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}
