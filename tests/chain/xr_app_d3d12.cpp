// The application's Direct3D 12 work: a device and a direct queue on the runtime's adapter, and
// the scene copied from an upload buffer into each swapchain image on that queue, with the
// transitions XR_KHR_D3D12_enable asks for: images come and go in RENDER_TARGET.
#include "chain/xr_app.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes the pointer by reference so the caller's own member ends up null. A second call then does
// nothing, and the null tests in createDevice12 and createScene12 see that the object is gone.
template <class Object>
void release(Object*& object) {
    if (object != nullptr) {
        object->Release();
    }
    object = nullptr;
}

// Rounds up to the 256-byte row alignment Direct3D 12 demands of texture data in a buffer: 1000
// gives 1255 / 256 = 4, so 1024, while 1024 stays 1024.
uint32_t alignedPitch(uint32_t bytes) {
    constexpr uint32_t align = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
    return (bytes + align - 1) / align * align;
}

D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// True once the device has passed the fence's value, within five seconds.
bool reached(ID3D12Fence* fence, uint64_t value) {
    if (fence->GetCompletedValue() >= value) {
        return true;
    }
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // If the fence passes the value between the first check and this registration, the event is
    // set at once, so no wake-up is lost. A missing event, a refused registration and a timeout
    // all come back as false.
    const bool passed = done != nullptr && SUCCEEDED(fence->SetEventOnCompletion(value, done)) &&
                        WaitForSingleObject(done, 5000) == WAIT_OBJECT_0;
    if (done != nullptr) {
        CloseHandle(done);
    }
    return passed;
}

} // namespace

bool XrApp::createDevice12() {
    if (device12 != nullptr) {
        return true;
    }
    // Extension functions are looked up by name through the instance. The pointer starts null so
    // that a failed lookup shows in the test below.
    PFN_xrGetD3D12GraphicsRequirementsKHR requirementsOf = nullptr;
    xrGetInstanceProcAddr(instance, "xrGetD3D12GraphicsRequirementsKHR",
                          reinterpret_cast<PFN_xrVoidFunction*>(&requirementsOf));
    if (requirementsOf == nullptr) {
        return fail("no xrGetD3D12GraphicsRequirementsKHR");
    }
    // OpenXR requires this query before a session is created on the device, so it is needed for
    // more than the adapter and feature level.
    XrGraphicsRequirementsD3D12KHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR};
    if (const XrResult result = requirementsOf(instance, system, &requirements);
        XR_FAILED(result)) {
        return fail("xrGetD3D12GraphicsRequirementsKHR", result);
    }
    // The device must live on the runtime's adapter; a LUID that DXGI does not list leaves the
    // choice to Direct3D.
    IDXGIAdapter1* adapter = adapterOf(requirements.adapterLuid);
    const HRESULT created =
        D3D12CreateDevice(adapter, requirements.minFeatureLevel, __uuidof(ID3D12Device),
                          reinterpret_cast<void**>(&device12));
    // The adapter is needed only for the creation call, so it is dropped before the result is
    // tested and both outcomes share this one release.
    release(adapter);
    if (FAILED(created)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(created));
        return fail(std::string("no Direct3D 12 device (D3D12CreateDevice ") + code +
                    "): Wine's d3d12 needs a Vulkan driver (the packages mesa-vulkan-drivers and "
                    "libvulkan1) and a display (Xvfb)");
    }
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    // The order matters: the list needs the allocator, and && stops at the first failure. A new
    // list is open for recording, so it is closed here because drawScene12 begins with a Reset,
    // which accepts only a closed list.
    const bool made =
        SUCCEEDED(device12->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue),
                                               reinterpret_cast<void**>(&queue12))) &&
        SUCCEEDED(device12->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                   __uuidof(ID3D12CommandAllocator),
                                                   reinterpret_cast<void**>(&allocator12))) &&
        SUCCEEDED(device12->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator12,
                                              nullptr, __uuidof(ID3D12GraphicsCommandList),
                                              reinterpret_cast<void**>(&list12))) &&
        SUCCEEDED(list12->Close()) &&
        SUCCEEDED(device12->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                        reinterpret_cast<void**>(&fence12)));
    return made ? true : fail("no queue, command list or fence on the Direct3D 12 device");
}

bool XrApp::createScene12() {
    if (sceneUpload12 != nullptr && sceneFormat == swapchainFormat) {
        return true;
    }
    release(sceneUpload12);
    sceneFormat = swapchainFormat;
    // Only bytes added by the resize become 0x80; those already in the scene keep their values. It
    // guarantees four bytes for each pixel.
    scene.resize(size_t(sceneWidth) * sceneHeight * 4, 0x80);
    const std::vector<uint8_t> bytes = sceneBytes();
    const uint32_t pitch = alignedPitch(sceneWidth * 4);
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_UPLOAD;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    // A buffer is one-dimensional, so its width is the whole size in bytes. Rows of 1000 pixels
    // take 4000 bytes, padded to a pitch of 4096.
    desc.Width = uint64_t(pitch) * sceneHeight;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    void* mapped = nullptr;
    if (FAILED(device12->CreateCommittedResource(
            &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
            __uuidof(ID3D12Resource), reinterpret_cast<void**>(&sceneUpload12))) ||
        FAILED(sceneUpload12->Map(0, nullptr, &mapped))) {
        // A buffer that was created but could not be mapped must not stay: sceneFormat is already
        // updated, so the next call would take it for a finished scene.
        release(sceneUpload12);
        return fail("the scene's upload buffer");
    }
    // Source rows are tightly packed and buffer rows start at multiples of the pitch, so they are
    // copied one by one. With 1000 pixels a row, row 2 goes from byte 8000 to byte 8192.
    for (uint32_t y = 0; y < sceneHeight; ++y) {
        std::memcpy(static_cast<uint8_t*>(mapped) + size_t(y) * pitch,
                    bytes.data() + size_t(y) * sceneWidth * 4, sceneWidth * 4);
    }
    sceneUpload12->Unmap(0, nullptr);
    return true;
}

// Records and submits the copy without waiting for it to finish. It needs the device, the scene
// buffer and a valid index into images12.
bool XrApp::drawScene12(uint32_t index) {
    // The list is recorded again only once the device is done with it; this happens the first
    // time each image comes round, so the wait costs nothing later.
    if (!reached(fence12, fenceValue12) || FAILED(allocator12->Reset()) ||
        FAILED(list12->Reset(allocator12, nullptr))) {
        return fail("the Direct3D 12 command list could not be recorded again");
    }
    ID3D12Resource* image = images12[index];
    const D3D12_RESOURCE_DESC imageDesc = image->GetDesc();
    D3D12_RESOURCE_BARRIER barrier =
        transition(image, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_DEST);
    list12->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = sceneUpload12;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    // The image's own format: a typeless image takes the bytes of its family as they are.
    from.PlacedFootprint.Footprint = {imageDesc.Format, sceneWidth, sceneHeight, 1,
                                      alignedPitch(sceneWidth * 4)};
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = image;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    // Both eyes get the same scene side by side, eye 0 at x = 0 and eye 1 at x = sceneWidth, so
    // the image must be at least twice sceneWidth wide. The null box copies the whole footprint.
    for (uint32_t eye = 0; eye < 2; ++eye) {
        list12->CopyTextureRegion(&to, eye * sceneWidth, 0, 0, &from, nullptr);
    }
    barrier = transition(image, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_RENDER_TARGET);
    list12->ResourceBarrier(1, &barrier);
    if (FAILED(list12->Close())) {
        return fail("the Direct3D 12 command list did not close");
    }
    ID3D12CommandList* lists[] = {list12};
    queue12->ExecuteCommandLists(1, lists);
    // The signal is queued behind the copy, so the fence reaches the new value only once the copy
    // is done. The first submission after a reset signals 1, and the next drawScene12 waits for
    // that 1.
    return SUCCEEDED(queue12->Signal(fence12, ++fenceValue12))
               ? true
               : fail("the Direct3D 12 queue took no signal");
}

void XrApp::destroyDevice12() {
    // Nothing may go while the queue still copies from it.
    if (fence12 != nullptr) {
        reached(fence12, fenceValue12);
    }
    release(sceneUpload12);
    release(fence12);
    release(list12);
    release(allocator12);
    release(queue12);
    release(device12);
    // A new fence starts at 0, so the counter must too. Left at 3, it would make the first
    // drawScene12 on a new device wait for a value nobody has signalled, and fail.
    fenceValue12 = 0;
}
