// Direct3D 12 sessions of the headset: swapchain images as committed textures of the
// application's device, handed out and taken back in RENDER_TARGET (depth images in DEPTH_WRITE)
// as XR_KHR_D3D12_enable says, and read back, when the headset writes its pictures, through a
// readback buffer on the application's queue, after whatever the application executed there
// before.
#include <utility>

#include "runtime/functions.h"
#include "runtime/headset.h"
#include "support/d3d12_device.h"

namespace headset {

namespace {

// Bounds the wait for the graphics queue in readImage12, in milliseconds. When it runs out the
// read counts as failed and the caller gets an empty Picture.
constexpr DWORD readWaitMs = 5000;

// Turns the OpenXR usage bits, joined with the profile's bind flags, into resource flags. The
// result also decides the state the images start in: a swapchain asked for sampling alone gets
// ALLOW_RENDER_TARGET when alwaysBound holds D3D11_BIND_RENDER_TARGET, and createImages12 then
// creates it in RENDER_TARGET instead of COMMON.
D3D12_RESOURCE_FLAGS resourceFlags(XrSwapchainUsageFlags usage, UINT alwaysBound, bool depth) {
    // A depth image is bound for depth alone, as in Direct3D 11: a profile's bind flags are for
    // colour images, and Direct3D 12 takes no render target or unordered access beside depth.
    if (depth) {
        // Returned alone because Direct3D 12 does not let a depth-stencil resource also allow
        // render targets or unordered access.
        return D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    }
    D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE;
    // A profile's bind flags are Direct3D 11's: the same meaning here.
    if ((usage & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT) != 0 ||
        (alwaysBound & D3D11_BIND_RENDER_TARGET) != 0) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    }
    if ((usage & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) != 0 ||
        (alwaysBound & D3D11_BIND_UNORDERED_ACCESS) != 0) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    return flags;
}

} // namespace

// Appends count committed textures to images, all of one description and one starting state. On
// success each holds the reference its creation gave, which releaseImages later returns. On
// failure it returns false, explains itself in failure and leaves images empty, so the caller has
// nothing to undo.
bool createImages12(const Session& session, const XrSwapchainCreateInfo& info, DXGI_FORMAT format,
                    bool depth, uint32_t count, std::vector<Image>& images, std::string& failure) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = info.width;
    desc.Height = info.height;
    desc.DepthOrArraySize = UINT16(info.arraySize);
    desc.MipLevels = UINT16(info.mipCount);
    desc.Format = format;
    // The zeroed description would ask for zero samples, which no texture may have; one is the
    // plain, unresolved case that CopyTextureRegion can later copy into a buffer.
    desc.SampleDesc.Count = 1;
    desc.Flags = resourceFlags(info.usageFlags, headset.config.alwaysBound, depth);
    // Colour images come and go in RENDER_TARGET, depth images in DEPTH_WRITE; others in COMMON.
    const D3D12_RESOURCE_STATES state =
        depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE
        : (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) != 0
            ? D3D12_RESOURCE_STATE_RENDER_TARGET
            : D3D12_RESOURCE_STATE_COMMON;
    for (uint32_t i = 0; i < count; ++i) {
        ID3D12Resource* resource = nullptr;
        const HRESULT made = session.device12->CreateCommittedResource(
            &heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, __uuidof(ID3D12Resource),
            reinterpret_cast<void**>(&resource));
        if (FAILED(made)) {
            // Undoes the textures made in earlier rounds: if the third of three fails, the first
            // two are released here. It empties the whole vector, so whatever images held before
            // the call goes too.
            releaseImages(images);
            failure = "CreateCommittedResource failed for " + std::to_string(info.width) + "x" +
                      std::to_string(info.height) + " as format " + std::to_string(int(format)) +
                      ", flags " + std::to_string(int(desc.Flags));
            return false;
        }
        Image image;
        image.resource = resource;
        images.push_back(image);
    }
    return true;
}

void releaseImages(std::vector<Image>& images) {
    for (Image& image : images) {
        releaseD3D12(image.texture);
        releaseD3D12(image.resource);
    }
    images.clear();
}

Picture readImage12(const Session& session, const Swapchain& swapchain, int image) {
    Picture picture;
    const int64_t format = swapchain.info.format;
    const Readable readable = readableFormat(format);
    if (image < 0 || size_t(image) >= swapchain.images.size() || readable == Readable::no ||
        session.queue12 == nullptr) {
        return picture;
    }
    ID3D12Resource* texture = swapchain.images[size_t(image)].resource;
    const uint32_t width = swapchain.info.width;
    const uint32_t height = swapchain.info.height;
    const uint32_t pitch = alignedRowPitch(width * 4);
    ID3D12Resource* buffer =
        createBuffer12(session.device12, D3D12_HEAP_TYPE_READBACK, uint64_t(pitch) * height,
                       D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12Commands commands;
    bool read = buffer != nullptr && commands.create(session.device12);
    ID3D12GraphicsCommandList* list = commands.list;
    if (read) {
        // The image is the runtime's between a release and the next acquire: in RENDER_TARGET.
        D3D12_RESOURCE_BARRIER barrier = transition12(texture, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                      D3D12_RESOURCE_STATE_COPY_SOURCE);
        list->ResourceBarrier(1, &barrier);
        D3D12_TEXTURE_COPY_LOCATION to{};
        to.pResource = buffer;
        to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // A typeless texture is read in its own format, of the same family.
        to.PlacedFootprint.Footprint.Format = !headset.config.typeless ? DXGI_FORMAT(format)
                                              : readable == Readable::bgra
                                                  ? DXGI_FORMAT_B8G8R8A8_TYPELESS
                                                  : DXGI_FORMAT_R8G8B8A8_TYPELESS;
        to.PlacedFootprint.Footprint.Width = width;
        to.PlacedFootprint.Footprint.Height = height;
        to.PlacedFootprint.Footprint.Depth = 1;
        to.PlacedFootprint.Footprint.RowPitch = pitch;
        D3D12_TEXTURE_COPY_LOCATION from{};
        from.pResource = texture;
        from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
        std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
        list->ResourceBarrier(1, &barrier);
        read = SUCCEEDED(list->Close());
    }
    if (read) {
        ID3D12CommandList* lists[] = {list};
        session.queue12->ExecuteCommandLists(1, lists);
        read = SUCCEEDED(session.queue12->Signal(commands.fence, 1)) &&
               fenceReached(commands.fence, 1, readWaitMs);
    }
    void* mapped = nullptr;
    if (read && SUCCEEDED(buffer->Map(0, nullptr, &mapped))) {
        picture = pictureOfRows(static_cast<const uint8_t*>(mapped), pitch, width, height, format);
        buffer->Unmap(0, nullptr);
    }
    // A read that did not finish in time leaves its objects to the device rather than free them
    // under it.
    if (read || commands.fence == nullptr || commands.fence->GetCompletedValue() >= 1 ||
        list == nullptr) {
        commands.release();
        releaseD3D12(buffer);
    }
    return picture;
}

XrResult XRAPI_CALL xrGetD3D12GraphicsRequirementsKHR(
    XrInstance instance, XrSystemId system, XrGraphicsRequirementsD3D12KHR* requirements) {
    return entry("xrGetD3D12GraphicsRequirementsKHR", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrGetD3D12GraphicsRequirementsKHR", XR_ERROR_HANDLE_INVALID,
                          "unknown instance");
        }
        if (system != 1) {
            return refuse("xrGetD3D12GraphicsRequirementsKHR", XR_ERROR_SYSTEM_INVALID,
                          "unknown system");
        }
        if (requirements == nullptr ||
            requirements->type != XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR) {
            return refuse("xrGetD3D12GraphicsRequirementsKHR", XR_ERROR_VALIDATION_FAILURE,
                          "not an XrGraphicsRequirementsD3D12KHR");
        }
        requirements->adapterLuid = defaultAdapter();
        requirements->minFeatureLevel = D3D_FEATURE_LEVEL_11_0;
        owner->graphicsRequirementsQueried = true;
        return XR_SUCCESS;
    });
}

} // namespace headset
