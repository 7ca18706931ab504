// Direct3D 12 on the application's device and queue.
#include "platform/windows/win32.h"

#include <d3d12.h>

#include "platform/platform_d3d12.h"

namespace platform::d3d12 {

namespace {

// The enumerators carry the API's own bit values, so a cast is the whole conversion: copyDest,
// 0x400, becomes D3D12_RESOURCE_STATE_COPY_DEST. A state added to ResourceState has to keep the
// API's number.
D3D12_RESOURCE_STATES native(ResourceState state) {
    return D3D12_RESOURCE_STATES(uint32_t(state));
}

// The two UNKNOWN fields are required for the standard heap types; other values belong to custom
// heaps. Node mask 1 places the memory on the device's first GPU node and makes it visible there.
D3D12_HEAP_PROPERTIES heapOf(D3D12_HEAP_TYPE type) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = type;
    heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    heap.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    heap.CreationNodeMask = 1;
    heap.VisibleNodeMask = 1;
    return heap;
}

// The buffer side of a copy. Offset and row pitch are passed on unchecked, so the caller aligns
// them first: a row of 100 four-byte pixels is 400 bytes, and alignUp(400, 256) gives a pitch of
// 512.
D3D12_TEXTURE_COPY_LOCATION placed(ID3D12Resource* buffer, const Footprint& footprint) {
    D3D12_TEXTURE_COPY_LOCATION location{};
    location.pResource = buffer;
    location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    location.PlacedFootprint.Offset = footprint.offset;
    location.PlacedFootprint.Footprint.Format = DXGI_FORMAT(footprint.format);
    location.PlacedFootprint.Footprint.Width = footprint.width;
    location.PlacedFootprint.Footprint.Height = footprint.height;
    location.PlacedFootprint.Footprint.Depth = 1;
    location.PlacedFootprint.Footprint.RowPitch = footprint.rowPitch;
    return location;
}

D3D12_TEXTURE_COPY_LOCATION subresourceZero(ID3D12Resource* texture) {
    D3D12_TEXTURE_COPY_LOCATION location{};
    location.pResource = texture;
    location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    location.SubresourceIndex = 0;
    return location;
}

} // namespace

// The caller owns the returned reference and gives it back through releaseResource. No state is
// remembered here, so the first transition of the texture has to name `initial` as its `from`.
ID3D12Resource* createTexture(ID3D12Device* device, uint32_t width, uint32_t height, int64_t format,
                              ResourceState initial) {
    const D3D12_HEAP_PROPERTIES heap = heapOf(D3D12_HEAP_TYPE_DEFAULT);
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT(format);
    // A count of zero, as the cleared struct has it, is invalid even for a texture without
    // multisampling.
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    // Only a texture that may be a render target may be in RENDER_TARGET.
    desc.Flags = initial == ResourceState::renderTarget ? D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET
                                                        : D3D12_RESOURCE_FLAG_NONE;
    ID3D12Resource* texture = nullptr;
    const HRESULT made = device->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, native(initial), nullptr, __uuidof(ID3D12Resource),
        reinterpret_cast<void**>(&texture));
    return SUCCEEDED(made) ? texture : nullptr;
}

ID3D12Resource* createBuffer(ID3D12Device* device, uint64_t size, Heap heap) {
    const D3D12_HEAP_PROPERTIES properties =
        heapOf(heap == Heap::upload ? D3D12_HEAP_TYPE_UPLOAD : D3D12_HEAP_TYPE_READBACK);
    D3D12_RESOURCE_DESC desc{};
    // For a buffer, Width counts bytes, and the API accepts only height, depth and mips of 1, an
    // unknown format and row-major layout.
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // An upload heap's resources must stay in GENERIC_READ, a readback heap's in COPY_DEST.
    const D3D12_RESOURCE_STATES state =
        heap == Heap::upload ? D3D12_RESOURCE_STATE_GENERIC_READ : D3D12_RESOURCE_STATE_COPY_DEST;
    ID3D12Resource* buffer = nullptr;
    const HRESULT made = device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc,
                                                         state, nullptr, __uuidof(ID3D12Resource),
                                                         reinterpret_cast<void**>(&buffer));
    return SUCCEEDED(made) ? buffer : nullptr;
}

uint8_t* mapBuffer(ID3D12Resource* buffer) {
    void* data = nullptr;
    // The null range says the CPU may read the whole buffer, which a readback needs. Its bytes are
    // meaningful only once the fence has passed the copy that fills them.
    return SUCCEEDED(buffer->Map(0, nullptr, &data)) ? static_cast<uint8_t*>(data) : nullptr;
}

void unmapBuffer(ID3D12Resource* buffer) {
    buffer->Unmap(0, nullptr);
}

// Queued GPU work holds no reference of its own, so the last release must wait until the fence
// shows that work done. The pointer must not be null.
void releaseResource(ID3D12Resource* resource) {
    resource->Release();
}

ID3D12CommandAllocator* createAllocator(ID3D12Device* device) {
    ID3D12CommandAllocator* allocator = nullptr;
    const HRESULT made = device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                        __uuidof(ID3D12CommandAllocator),
                                                        reinterpret_cast<void**>(&allocator));
    return SUCCEEDED(made) ? allocator : nullptr;
}

void releaseAllocator(ID3D12CommandAllocator* allocator) {
    allocator->Release();
}

ID3D12GraphicsCommandList* createCommandList(ID3D12Device* device,
                                             ID3D12CommandAllocator* allocator) {
    ID3D12GraphicsCommandList* list = nullptr;
    if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                         __uuidof(ID3D12GraphicsCommandList),
                                         reinterpret_cast<void**>(&list)))) {
        return nullptr;
    }
    // A new list starts out recording, and Reset fails on a list in that state. If closing fails,
    // the list is released here because the caller gets only null.
    if (FAILED(list->Close())) {
        list->Release();
        return nullptr;
    }
    return list;
}

void releaseCommandList(ID3D12GraphicsCommandList* list) {
    list->Release();
}

DeviceResult resetAllocator(ID3D12CommandAllocator* allocator) {
    return {int32_t(allocator->Reset())};
}

DeviceResult resetCommandList(ID3D12GraphicsCommandList* list, ID3D12CommandAllocator* allocator) {
    return {int32_t(list->Reset(allocator, nullptr))};
}

DeviceResult closeCommandList(ID3D12GraphicsCommandList* list) {
    return {int32_t(list->Close())};
}

// `from` must be the state the resource is really in at that point of the queue, and must differ
// from `to`.
void transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, ResourceState from,
                ResourceState to) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition.pResource = resource;
    // One value serves both kinds of resource: a buffer has a single subresource, as does a
    // texture with one mip and one layer.
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = native(from);
    barrier.Transition.StateAfter = native(to);
    list->ResourceBarrier(1, &barrier);
}

void copyBufferToTexture(ID3D12GraphicsCommandList* list, ID3D12Resource* texture,
                         ID3D12Resource* buffer, const Footprint& footprint, uint32_t copyWidth,
                         uint32_t copyHeight) {
    const D3D12_TEXTURE_COPY_LOCATION to = subresourceZero(texture);
    const D3D12_TEXTURE_COPY_LOCATION from = placed(buffer, footprint);
    // Right, bottom and back are exclusive: 640 x 360 out of a 1024 x 1024 footprint is {0, 0, 0,
    // 640, 360, 1}. With back at 0 the box would be empty and nothing would be copied.
    const D3D12_BOX box{0, 0, 0, copyWidth, copyHeight, 1};
    list->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
}

void copyTextureToBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* buffer,
                         const Footprint& footprint, ID3D12Resource* texture) {
    const D3D12_TEXTURE_COPY_LOCATION to = placed(buffer, footprint);
    const D3D12_TEXTURE_COPY_LOCATION from = subresourceZero(texture);
    // The null box takes the whole texture, so the buffer must hold rowPitch bytes for each row
    // before the last, plus the last row's pixels, from the footprint's offset on.
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
}

void copyTexture(ID3D12GraphicsCommandList* list, ID3D12Resource* to, ID3D12Resource* from) {
    list->CopyResource(to, from);
}

void execute(ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list) {
    // The queue takes an array of the base interface, so the list's pointer is converted into a
    // one-element array.
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
}

ID3D12Fence* createFence(ID3D12Device* device) {
    ID3D12Fence* fence = nullptr;
    // The fence starts at 0, so signalled values start at 1 and rise; a wait for 0 succeeds at
    // once.
    const HRESULT made = device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                             reinterpret_cast<void**>(&fence));
    return SUCCEEDED(made) ? fence : nullptr;
}

void releaseFence(ID3D12Fence* fence) {
    fence->Release();
}

DeviceResult signal(ID3D12CommandQueue* queue, ID3D12Fence* fence, uint64_t value) {
    return {int32_t(queue->Signal(fence, value))};
}

uint64_t completedValue(ID3D12Fence* fence) {
    // After device removal this returns the largest uint64_t, so every comparison against it
    // counts as reached.
    return fence->GetCompletedValue();
}

bool waitForFence(ID3D12Fence* fence, uint64_t value, uint32_t timeoutMs) {
    if (fence->GetCompletedValue() >= value) {
        return true;
    }
    // Rare (a device frames behind, or a session's end), so the event is made for the wait.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        return false;
    }
    // Only the event set tells the value reached: WAIT_TIMEOUT and WAIT_FAILED do not.
    bool reached = false;
    // If the fence passes `value` after the check above, the event is set immediately, so the wait
    // cannot miss it.
    if (SUCCEEDED(fence->SetEventOnCompletion(value, event))) {
        reached = WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
    }
    CloseHandle(event);
    // The second reading covers a failed registration and a fence that arrives just after the
    // timeout: waiting for 7, a timeout at 6 still returns true if 7 is there by now.
    return reached || fence->GetCompletedValue() >= value;
}

int32_t deviceRemovedReason(ID3D12Device* device) {
    return int32_t(device->GetDeviceRemovedReason());
}

} // namespace platform::d3d12
