#include <cstring>

#include "layer/log.h"
#include "panels/device_picture.h"
#include "panels/frame_source.h"
#include "panels/picture_d3d12.h"
#include "panels/pixel_copy.h"

namespace {

// The one place where the two APIs part: Direct3D 11 writes through the immediate context,
// Direct3D 12 through the panel's own command lists (picture_d3d12.h).
bool onD3D12() {
    return layerState.graphicsApi == GraphicsApi::d3d12;
}

constexpr uint32_t recreationWaitMs = 20; // for the device to let go of a replaced picture

bool hasDevicePicture(const PanelState& panel) {
    return onD3D12() ? panel.picture12.picture != nullptr : panel.pictureTexture != nullptr;
}

void fallBack(PanelState& panel, const char* what) {
    releaseDevicePicture(panel, true);
    // Direct3D 12 has no UpdateSubresource: without its own resources the panel cannot show.
    layerLog("AVISO: Panel[" + decimal(panel.id) + "] " + what +
             (onD3D12() ? ": el panel queda fuera de los frames hasta su proxima swapchain."
                        : ": su imagen pasa por UpdateSubresource."));
}

// Memory the device reads, for a picture of the panel's size.
enum class Write { open, deviceBehind, refused };

Write openWrite(PanelState& panel, platform::MappedTexture& out) {
    if (onD3D12()) {
        return beginPictureWrite12(panel, out) ? Write::open : Write::deviceBehind;
    }
    return platform::mapTexture(layerState.deviceContext, panel.uploadTexture, out)
               ? Write::open
               : Write::refused;
}

// Only the top-left w x h just written: the rest of the picture keeps what it showed.
void closeWrite(PanelState& panel, uint32_t w, uint32_t h) {
    w = w < panel.width ? w : panel.width;
    h = h < panel.height ? h : panel.height;
    if (onD3D12()) {
        endPictureWrite12(panel, w, h);
        return;
    }
    ID3D11DeviceContext* context = layerState.deviceContext;
    platform::unmapTexture(context, panel.uploadTexture);
    platform::copyTextureRegion(context, panel.pictureTexture, panel.uploadTexture, w, h);
}

// A placeholder painted since the last use reaches the device-side picture first, once.
void catchUpPlaceholder(PanelState& panel) {
    if (!panel.placeholderPending || panel.pixels.empty()) {
        panel.placeholderPending = false;
        return;
    }
    if (!onD3D12()) {
        platform::uploadTexture(layerState.deviceContext, panel.pictureTexture, panel.pixels.data(),
                                panel.width * 4);
    } else {
        platform::MappedTexture mapped;
        if (openWrite(panel, mapped) != Write::open) {
            return; // still pending: the next use tries again
        }
        // Already in the swapchain's byte order, alpha set: the rows as they are.
        const size_t rowBytes = size_t(panel.width) * 4;
        for (uint32_t row = 0; row < panel.height; ++row) {
            std::memcpy(mapped.data + size_t(row) * mapped.rowPitch,
                        panel.pixels.data() + row * rowBytes, rowBytes);
        }
        closeWrite(panel, panel.width, panel.height);
    }
    panel.placeholderPending = false;
}

} // namespace

void createDevicePicture(PanelState& panel) {
    releaseDevicePicture(panel, true);
    if (onD3D12()) {
        if (layerState.d3d12.fence == nullptr) {
            return;
        }
        if (!createPicture12(panel)) {
            fallBack(panel, "no pudo crear sus recursos D3D12");
            return;
        }
        panel.placeholderPending = true;
        return;
    }
    if (layerState.device == nullptr || layerState.deviceContext == nullptr) {
        return;
    }
    for (auto [texture, use] : {std::pair{&panel.pictureTexture, platform::TextureUse::picture},
                                {&panel.uploadTexture, platform::TextureUse::upload}}) {
        *texture = platform::createTexture(layerState.device, panel.width, panel.height,
                                           layerState.swapchainFormat, use);
        if (*texture == nullptr) {
            fallBack(panel, "no pudo crear sus texturas");
            return;
        }
    }
    panel.placeholderPending = true; // the new picture texture holds nothing yet
}

void releaseDevicePicture(PanelState& panel, bool callDevice) {
    for (ID3D11Texture2D** texture : {&panel.pictureTexture, &panel.uploadTexture}) {
        if (*texture != nullptr && callDevice) {
            platform::releaseTexture(*texture);
        }
        *texture = nullptr;
    }
    releasePicture12(panel, callDevice, recreationWaitMs);
}

bool pictureReachesImages(const PanelState& panel) {
    return !onD3D12() || hasDevicePicture(panel);
}

bool takePictureOnDevice(PanelState& panel, const uint8_t* picture, uint32_t w, uint32_t h) {
    if (!hasDevicePicture(panel) || (!onD3D12() && layerState.deviceContext == nullptr)) {
        return false;
    }
    catchUpPlaceholder(panel);
    platform::MappedTexture mapped;
    switch (openWrite(panel, mapped)) {
    case Write::refused:
        fallBack(panel, "no pudo mapear su textura");
        return false;
    case Write::deviceBehind:
        return true; // the device picture keeps the last one; the next frame takes it again
    case Write::open:
        break;
    }
    copyPicture(picture, w, h, mapped.data, mapped.rowPitch, panel.width, panel.height,
                opacityByte(panel.opacity));
    closeWrite(panel, w, h);
    return true;
}

void writePictureInto(PanelState& panel, uint32_t index) {
    if (onD3D12()) {
        if (index < panel.images12.size() && panel.images12[index].texture != nullptr &&
            hasDevicePicture(panel)) {
            catchUpPlaceholder(panel);
            if (!copyPictureToImage12(panel, panel.images12[index].texture)) {
                fallBack(panel, "no pudo grabar sus copias");
            }
        }
        return;
    }
    ID3D11DeviceContext* context = layerState.deviceContext;
    if (index >= panel.images.size() || context == nullptr ||
        panel.images[index].texture == nullptr) {
        return;
    }
    ID3D11Texture2D* image = panel.images[index].texture;
    if (panel.pictureTexture != nullptr) {
        catchUpPlaceholder(panel);
        platform::copyTexture(context, image, panel.pictureTexture);
    } else if (!panel.pixels.empty()) {
        platform::uploadTexture(context, image, panel.pixels.data(), panel.width * 4);
    }
}
