// Direct3D 12's records: the application's device and queue with the layer's fence on that
// queue, and each panel's images and its picture's resources, recorded on command lists of the
// layer's own and executed on the application's queue.
#pragma once

#include <cstdint>
#include <vector>

#include "panels/device/device.h"
#include "platform/platform_d3d12.h"
#include "platform/xr_graphics.h"

extern const GraphicsApi direct3D12;

// The device and queue are borrowed (no reference held); the fence is signalled after each of
// the layer's submissions.
struct Session12 {
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    ID3D12Fence* fence = nullptr;
    uint64_t fenceValue = 0; // the last value signalled
};

// How many submissions of one panel may be on the queue at once: a normal frame never waits,
// only a device that many frames behind.
constexpr uint32_t uploadSlots = 3;

// A panel's picture: a DEFAULT texture, and one upload buffer, mapped for as long as it lives,
// with a slot of rows per submission in flight; each slot has its command allocator and the
// fence value after which the device is done with both.
struct Picture12 {
    ID3D12Resource* texture = nullptr;
    platform::d3d12::ResourceState textureState = platform::d3d12::ResourceState::copyDest;
    ID3D12Resource* upload = nullptr;
    uint8_t* uploadMemory = nullptr;
    uint64_t slotSize = 0; // bytes, a multiple of the placement alignment
    uint32_t rowPitch = 0; // bytes, a multiple of the row alignment
    ID3D12CommandAllocator* allocators[uploadSlots] = {};
    uint64_t slotFence[uploadSlots] = {};
    uint64_t waitedInVain = 0; // the last fence value a wait for a slot timed out on
    ID3D12GraphicsCommandList* commands = nullptr;
    uint32_t slot = 0;
    bool recording = false;      // `commands` is open on the slot's allocator
    bool uploadRecorded = false; // ... and reads the slot's rows
};

// Without its picture a panel has no way into its images.
struct Panel12 {
    std::vector<XrSwapchainImageD3D12KHR> images;
    Picture12 picture;
};
