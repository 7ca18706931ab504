// Direct3D 11 on the application's device and its immediate context.
#include "platform/windows/win32.h"

#include <d3d11.h>

#include "platform/platform_d3d11.h"

namespace platform::d3d11 {

ID3D11DeviceContext* immediateContext(ID3D11Device* device) {
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    return context;
}

int32_t deviceRemovedReason(ID3D11Device* device) {
    return int32_t(device->GetDeviceRemovedReason());
}

void uploadTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data,
                   uint32_t rowPitch) {
    context->UpdateSubresource(texture, 0, nullptr, data, rowPitch, 0);
}

void releaseContext(ID3D11DeviceContext* context) {
    context->Release();
}

ID3D11Texture2D* createTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                               int64_t format, TextureUse use) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(format);
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.Usage = use == TextureUse::upload ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
    desc.CPUAccessFlags = use == TextureUse::upload ? D3D11_CPU_ACCESS_WRITE : 0;
    ID3D11Texture2D* texture = nullptr;
    return SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &texture)) ? texture : nullptr;
}

void releaseTexture(ID3D11Texture2D* texture) {
    texture->Release();
}

DeviceResult mapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                        MappedTexture& out) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT result = context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(result)) {
        return {int32_t(result)};
    }
    if (mapped.pData == nullptr) {
        return {int32_t(E_POINTER)};
    }
    out = {static_cast<uint8_t*>(mapped.pData), mapped.RowPitch};
    return {};
}

void unmapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    context->Unmap(texture, 0);
}

void copyTextureRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                       uint32_t width, uint32_t height) {
    const D3D11_BOX box{0, 0, 0, width, height, 1};
    context->CopySubresourceRegion(to, 0, 0, 0, 0, from, 0, &box);
}

void copyTexture(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from) {
    context->CopyResource(to, from);
}

} // namespace platform::d3d11
