// The records of a Direct3D 12 session's device work, part of the one process-wide state.
#pragma once

#include <cstdint>

#include "platform/platform_d3d12.h"

// The graphics API of the session's binding: the overlay is built on Direct3D 11 or 12 only.
enum class GraphicsApi : int32_t { none = 0, d3d11 = 11, d3d12 = 12 };

// The application's device and queue, borrowed (no reference held), and the layer's own fence
// on that queue, signalled after each of its submissions.
struct Session12 {
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    ID3D12Fence* fence = nullptr;
    uint64_t fenceValue = 0; // the last value signalled
};

// How many submissions of one panel may be on the queue at once: a normal frame never waits,
// only a device that many frames behind.
constexpr uint32_t uploadSlots = 3;

// A panel's picture on a Direct3D 12 device: the picture in a DEFAULT texture, and one upload
// buffer, mapped for as long as it lives, with a slot of rows per submission in flight; each
// slot has its command allocator and the fence value after which the device is done with both.
struct PanelPicture12 {
    ID3D12Resource* picture = nullptr;
    platform::d3d12::ResourceState pictureState = platform::d3d12::ResourceState::copyDest;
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
