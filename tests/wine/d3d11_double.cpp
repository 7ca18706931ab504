/*
 * Plays the Direct3D 11 driver on plain memory: a texture is a byte vector, and maps, copies and
 * updates are memcpy calls between such vectors. A written picture goes from Map's padded scratch
 * rows to the texture's tight rows in Unmap, and the copy calls carry it on to another texture.
 * The context's calls first ask takes whether the device is still there. A call that breaks a rule
 * changes no texels and leaves a text in a list, which the test reads afterwards.
 */
#include "wine/d3d11_double.h"

#include <algorithm>
#include <cstring>

namespace {

// The cast is unchecked, so only a TextureDouble may be handed to the context. Null stays null,
// which Map tests for.
TextureDouble* texture(ID3D11Resource* resource) {
    return static_cast<TextureDouble*>(resource);
}

} // namespace

TextureDouble::TextureDouble(uint32_t width, uint32_t height, bool dynamic) {
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
    // Four bytes a texel, as B8G8R8A8 takes: 200 by 120 gives 96000 bytes.
    bytes.assign(size_t(width) * height * 4, 0);
}

HRESULT ContextDouble::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP kind, UINT,
                           D3D11_MAPPED_SUBRESOURCE* out) {
    // Asked before the arguments are looked at, so a lost device gives this answer even when
    // refuseMaps is set.
    if (!takes("Map")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    TextureDouble* target = texture(resource);
    // The first rule broken names the refusal, and null lets the map go ahead. The null checks
    // must stay ahead of the branch that reads desc.
    const char* refusal = nullptr;
    if (refuseMaps) {
        refusal = "the device refuses every map";
    } else if (target == nullptr || out == nullptr || subresource != 0) {
        refusal = "no texture, no output or another subresource";
    } else if (target->desc.Usage != D3D11_USAGE_DYNAMIC) {
        refusal = "only a dynamic texture is mapped for writing";
    } else if (kind != D3D11_MAP_WRITE_DISCARD) {
        // As D3D11 says: a dynamic texture is written through WRITE_DISCARD alone.
        refusal = "a dynamic texture takes WRITE_DISCARD only";
    } else if (mapped != nullptr) {
        refusal = "a texture is mapped already";
    }
    if (refusal != nullptr) {
        refusedMaps.push_back(refusal);
        return E_INVALIDARG;
    }
    mapped = target;
    // A texture 200 wide with 224 bytes of padding gets 800 + 224 = 1024, so a writer that takes
    // rows to be 800 apart puts its second row in the wrong place.
    mapPitch = target->desc.Width * 4 + rowPadding;
    // What was there before is gone: whatever a driver hands out.
    mapMemory.assign(size_t(mapPitch) * target->desc.Height, 0xCD);
    *out = {mapMemory.data(), mapPitch, mapPitch * target->desc.Height};
    return S_OK;
}

void ContextDouble::Unmap(ID3D11Resource* resource, UINT) {
    if (!takes("Unmap")) {
        // A loss between Map and Unmap drops what was written: the texture keeps its former bytes.
        mapped = nullptr;
        return;
    }
    if (mapped == nullptr || texture(resource) != mapped) {
        unexpected("Unmap of a texture that is not mapped");
        return;
    }
    const size_t row = size_t(mapped->desc.Width) * 4;
    // The two strides differ: mapPitch in the scratch memory, width * 4 in the texture. The
    // padding is left behind.
    for (uint32_t y = 0; y < mapped->desc.Height; ++y) {
        std::memcpy(mapped->bytes.data() + y * row, mapMemory.data() + size_t(y) * mapPitch, row);
    }
    mapped = nullptr;
}

void ContextDouble::CopySubresourceRegion(ID3D11Resource* to, UINT, UINT x, UINT y, UINT,
                                          ID3D11Resource* from, UINT, const D3D11_BOX* box) {
    if (!takes("CopySubresourceRegion")) {
        return;
    }
    TextureDouble* target = texture(to);
    TextureDouble* source = texture(from);
    const UINT left = box != nullptr ? box->left : 0, top = box != nullptr ? box->top : 0;
    const UINT right = box != nullptr ? box->right : source->desc.Width;
    const UINT bottom = box != nullptr ? box->bottom : source->desc.Height;
    // A box 196 wide put at x = 10 ends at 206 and is turned down for a target 200 wide.
    if (right > source->desc.Width || bottom > source->desc.Height ||
        x + (right - left) > target->desc.Width || y + (bottom - top) > target->desc.Height) {
        unexpected("CopySubresourceRegion outside a texture"); // the device drops such a copy
        return;
    }
    for (UINT row = top; row < bottom; ++row) {
        std::memcpy(target->bytes.data() + (size_t(y + row - top) * target->desc.Width + x) * 4,
                    source->bytes.data() + (size_t(row) * source->desc.Width + left) * 4,
                    size_t(right - left) * 4);
    }
}

void ContextDouble::CopyResource(ID3D11Resource* to, ID3D11Resource* from) {
    if (!takes("CopyResource")) {
        return;
    }
    TextureDouble* target = texture(to);
    TextureDouble* source = texture(from);
    // Equal sizes let the byte vectors be assigned whole.
    if (target->desc.Width != source->desc.Width || target->desc.Height != source->desc.Height) {
        unexpected("CopyResource of textures of two sizes");
        return;
    }
    target->bytes = source->bytes;
}

void ContextDouble::UpdateSubresource(ID3D11Resource* to, UINT, const D3D11_BOX* box,
                                      const void* data, UINT rowPitch, UINT) {
    if (!takes("UpdateSubresource")) {
        return;
    }
    TextureDouble* target = texture(to);
    if (box != nullptr) {
        unexpected("UpdateSubresource of a box");
        return;
    }
    const size_t row = size_t(target->desc.Width) * 4;
    for (uint32_t y = 0; y < target->desc.Height; ++y) {
        std::memcpy(target->bytes.data() + y * row,
                    static_cast<const uint8_t*>(data) + size_t(y) * rowPitch, row);
    }
}

HRESULT DeviceDouble::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                      const D3D11_SUBRESOURCE_DATA* initial,
                                      ID3D11Texture2D** out) {
    // Looks at removedReason, not at the context's flag: with context.lost alone set, textures are
    // still made.
    if (removedReason != S_OK) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    if (desc == nullptr || out == nullptr || initial != nullptr) {
        unexpectedCalls.push_back("CreateTexture2D of another kind");
        return E_INVALIDARG;
    }
    made.push_back(std::make_unique<TextureDouble>(desc->Width, desc->Height,
                                                   desc->Usage == D3D11_USAGE_DYNAMIC));
    // The caller's description replaces the constructor's in full, so GetDesc answers with what
    // was asked for.
    made.back()->desc = *desc;
    *out = made.back().get();
    return S_OK;
}

size_t DeviceDouble::texturesHeld() const {
    return size_t(std::count_if(made.begin(), made.end(),
                                [](const auto& texture) { return texture->references > 0; }));
}
