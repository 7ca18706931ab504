// The door to Direct3D 11: each function is one call on the application's device or its
// immediate context. The host build runs the same layer on a test double of them.
#pragma once

#include <cstdint>

#include "platform/device_result.h"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;

namespace platform::d3d11 {

ID3D11DeviceContext* immediateContext(ID3D11Device* device);
// GetDeviceRemovedReason: 0 (S_OK) while the device works, else why it was lost.
int32_t deviceRemovedReason(ID3D11Device* device);
// UpdateSubresource of the whole texture.
void uploadTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data,
                   uint32_t rowPitch);
void releaseContext(ID3D11DeviceContext* context);

// Textures of the layer's own for a panel's picture, of one DXGI format, single-sampled, one
// mip, one layer. A `picture` texture (USAGE_DEFAULT) is kept on the device and copied from and
// into; an `upload` texture (USAGE_DYNAMIC, CPU_ACCESS_WRITE) is written by the CPU through a
// map. Null when the device refuses.
enum class TextureUse { picture, upload };
ID3D11Texture2D* createTexture(ID3D11Device* device, uint32_t width, uint32_t height,
                               int64_t format, TextureUse use);
void releaseTexture(ID3D11Texture2D* texture);
// Map(WRITE_DISCARD) of an upload texture: memory whose earlier contents are gone, rows
// `rowPitch` bytes apart, that the device reads once it is unmapped; the device's refusal
// otherwise.
struct MappedTexture {
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0;
};
DeviceResult mapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, MappedTexture& out);
void unmapTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture);
// Copies on the device: the top-left width x height (CopySubresourceRegion), or the whole of a
// texture of the same size and kind of format (CopyResource).
void copyTextureRegion(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from,
                       uint32_t width, uint32_t height);
void copyTexture(ID3D11DeviceContext* context, ID3D11Texture2D* to, ID3D11Texture2D* from);

} // namespace platform::d3d11
