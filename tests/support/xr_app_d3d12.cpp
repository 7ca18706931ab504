// The application's Direct3D 12 work: a device and a direct queue on the runtime's adapter, and
// the scene copied from an upload buffer into each swapchain image on that queue, with the
// transitions XR_KHR_D3D12_enable asks for: images come and go in RENDER_TARGET.
#include "support/xr_app.h"

#include <cstring>

namespace {

constexpr DWORD copyWaitMs = 5000; // a copy of the scene takes a few milliseconds

} // namespace

bool XrApp::createDevice12() {
    PFN_xrGetD3D12GraphicsRequirementsKHR requirementsOf = nullptr;
    xrGetInstanceProcAddr(instance, "xrGetD3D12GraphicsRequirementsKHR",
                          reinterpret_cast<PFN_xrVoidFunction*>(&requirementsOf));
    if (requirementsOf == nullptr) {
        return fail("no xrGetD3D12GraphicsRequirementsKHR");
    }
    XrGraphicsRequirementsD3D12KHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR};
    if (const XrResult result = requirementsOf(instance, system, &requirements);
        XR_FAILED(result)) {
        return fail("xrGetD3D12GraphicsRequirementsKHR", result);
    }
    if (device12.device != nullptr) {
        return true;
    }
    // The device must live on the runtime's adapter; a LUID that DXGI does not list leaves the
    // choice to Direct3D.
    IDXGIAdapter1* adapter = adapterOf(requirements.adapterLuid);
    const bool created = device12.create(adapter, requirements.minFeatureLevel);
    releaseD3D12(adapter);
    if (!created) {
        return fail(device12.missing);
    }
    if (!commands12.create(device12.device) || FAILED(commands12.list->Close())) {
        commands12.release();
        device12.release();
        return fail("no command list or fence on the Direct3D 12 device");
    }
    return true;
}

bool XrApp::createScene12() {
    if (sceneUpload12 != nullptr && sceneFormat == swapchainFormat) {
        return true;
    }
    releaseD3D12(sceneUpload12);
    sceneFormat = swapchainFormat;
    scene.resize(size_t(sceneWidth) * sceneHeight * 4, 0x80);
    const std::vector<uint8_t> bytes = sceneBytes();
    const uint32_t pitch = alignedRowPitch(sceneWidth * 4);
    sceneUpload12 =
        createBuffer12(device12.device, D3D12_HEAP_TYPE_UPLOAD, uint64_t(pitch) * sceneHeight,
                       D3D12_RESOURCE_STATE_GENERIC_READ);
    void* mapped = nullptr;
    if (sceneUpload12 == nullptr || FAILED(sceneUpload12->Map(0, nullptr, &mapped))) {
        releaseD3D12(sceneUpload12);
        return fail("the scene's upload buffer");
    }
    for (uint32_t y = 0; y < sceneHeight; ++y) {
        std::memcpy(static_cast<uint8_t*>(mapped) + size_t(y) * pitch,
                    bytes.data() + size_t(y) * sceneWidth * 4, sceneWidth * 4);
    }
    sceneUpload12->Unmap(0, nullptr);
    return true;
}

bool XrApp::drawScene12(uint32_t index) {
    // The list is recorded again only once the device is done with it; this happens the first
    // time each image comes round, so the wait costs nothing later.
    ID3D12GraphicsCommandList* list = commands12.list;
    if (!fenceReached(commands12.fence, fenceValue12, copyWaitMs) ||
        FAILED(commands12.allocator->Reset()) ||
        FAILED(list->Reset(commands12.allocator, nullptr))) {
        return fail("the Direct3D 12 command list could not be recorded again");
    }
    ID3D12Resource* image = images12[index];
    const D3D12_RESOURCE_DESC imageDesc = image->GetDesc();
    D3D12_RESOURCE_BARRIER barrier =
        transition12(image, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_DEST);
    list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = sceneUpload12;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    // The image's own format: a typeless image takes the bytes of its family as they are.
    from.PlacedFootprint.Footprint = {imageDesc.Format, sceneWidth, sceneHeight, 1,
                                      alignedRowPitch(sceneWidth * 4)};
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = image;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    for (uint32_t view = 0; view < viewCount; ++view) {
        list->CopyTextureRegion(&to, view * sceneWidth, 0, 0, &from, nullptr);
    }
    barrier =
        transition12(image, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_RENDER_TARGET);
    list->ResourceBarrier(1, &barrier);
    if (FAILED(list->Close())) {
        return fail("the Direct3D 12 command list did not close");
    }
    ID3D12CommandList* lists[] = {list};
    device12.queue->ExecuteCommandLists(1, lists);
    return SUCCEEDED(device12.queue->Signal(commands12.fence, ++fenceValue12))
               ? true
               : fail("the Direct3D 12 queue took no signal");
}

// Nothing the queue still copies from or into may go: not the scene, and not an image of a
// swapchain the runtime is asked to destroy.
void XrApp::finishCopies12() {
    if (commands12.fence != nullptr) {
        fenceReached(commands12.fence, fenceValue12, copyWaitMs);
    }
}

void XrApp::destroyDevice12() {
    finishCopies12();
    releaseD3D12(sceneUpload12);
    commands12.release();
    device12.release();
    fenceValue12 = 0;
}
