// The door to Direct3D 12: each function is one call, or the few calls of one step, on the
// application's device or queue. The host build runs the same layer on a test double of them.
#pragma once

#include <cstdint>

#include "platform/device_result.h"

struct ID3D12Device;
struct ID3D12CommandQueue;
struct ID3D12Resource;
struct ID3D12CommandAllocator;
struct ID3D12GraphicsCommandList;
struct ID3D12Fence;

namespace platform::d3d12 {

// Direct3D 12 asks a texture's rows in a buffer to start every 256 bytes, and the footprint
// itself at a multiple of 512 bytes from the buffer's start.
constexpr uint32_t rowPitchAlignment = 256;  // D3D12_TEXTURE_DATA_PITCH_ALIGNMENT
constexpr uint64_t placementAlignment = 512; // D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT

constexpr uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The values of D3D12_RESOURCE_STATES that the layer's copies use.
enum class ResourceState : uint32_t {
    common = 0x0,
    renderTarget = 0x4, // swapchain images come and go in it
    copyDest = 0x400,
    copySource = 0x800,
    genericRead = 0xAC3, // where an upload buffer always is
};

enum class Heap { upload, readback };

// A single-sampled texture of one mip and one layer on the DEFAULT heap, a render target when
// made in RENDER_TARGET (as a runtime's swapchain image is); null when refused.
ID3D12Resource* createTexture(ID3D12Device* device, uint32_t width, uint32_t height, int64_t format,
                              ResourceState initial);
// A buffer of `size` bytes on the UPLOAD heap (in GENERIC_READ) or the READBACK heap (in
// COPY_DEST); null when refused.
ID3D12Resource* createBuffer(ID3D12Device* device, uint64_t size, Heap heap);
// Map of subresource 0: the memory stays mapped until unmapBuffer; null when refused.
uint8_t* mapBuffer(ID3D12Resource* buffer);
void unmapBuffer(ID3D12Resource* buffer);
void releaseResource(ID3D12Resource* resource);

ID3D12CommandAllocator* createAllocator(ID3D12Device* device);
void releaseAllocator(ID3D12CommandAllocator* allocator);
// A direct command list, closed at once so that every use starts with a reset.
ID3D12GraphicsCommandList* createCommandList(ID3D12Device* device,
                                             ID3D12CommandAllocator* allocator);
void releaseCommandList(ID3D12GraphicsCommandList* list);
// Reset of an allocator the device no longer reads, and of a closed list onto one.
DeviceResult resetAllocator(ID3D12CommandAllocator* allocator);
DeviceResult resetCommandList(ID3D12GraphicsCommandList* list, ID3D12CommandAllocator* allocator);
DeviceResult closeCommandList(ID3D12GraphicsCommandList* list);

// Recorded on a list: one transition barrier of subresource 0 (of all, for a buffer).
void transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, ResourceState from,
                ResourceState to);
// The top-left copyWidth x copyHeight of a width x height footprint in `buffer`, rows `rowPitch`
// bytes apart from `offset` on, into the texture's top-left corner (CopyTextureRegion).
struct Footprint {
    uint64_t offset = 0;
    int64_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowPitch = 0;
};
void copyBufferToTexture(ID3D12GraphicsCommandList* list, ID3D12Resource* texture,
                         ID3D12Resource* buffer, const Footprint& footprint, uint32_t copyWidth,
                         uint32_t copyHeight);
// The whole texture into a footprint of its size (CopyTextureRegion): for reading it back.
void copyTextureToBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* buffer,
                         const Footprint& footprint, ID3D12Resource* texture);
// The whole of a texture into one of the same size and kind of format (CopyResource).
void copyTexture(ID3D12GraphicsCommandList* list, ID3D12Resource* to, ID3D12Resource* from);

// ExecuteCommandLists of one closed list on the application's queue.
void execute(ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list);

ID3D12Fence* createFence(ID3D12Device* device);
void releaseFence(ID3D12Fence* fence);
// The queue sets the fence to `value` once everything before it on the queue is done.
DeviceResult signal(ID3D12CommandQueue* queue, ID3D12Fence* fence, uint64_t value);
// UINT64_MAX once the device is lost.
uint64_t completedValue(ID3D12Fence* fence);
// Waits on this thread until the fence reaches `value`, at most `timeoutMs`; false when it did
// not, a time-out included.
bool waitForFence(ID3D12Fence* fence, uint64_t value, uint32_t timeoutMs);

// GetDeviceRemovedReason: 0 (S_OK) while the device works, else why it was lost.
int32_t deviceRemovedReason(ID3D12Device* device);

} // namespace platform::d3d12
