#include "panels/device_picture.h"
#include "layer/log.h"
#include "panels/frame_source.h"
#include "panels/pixel_copy.h"

namespace {

void fallBack(PanelState& panel, const char* what) {
    releaseDevicePicture(panel, true);
    layerLog("AVISO: Panel[" + decimal(panel.id) + "] " + what +
             ": su imagen pasa por UpdateSubresource.");
}

// A placeholder painted since the last use reaches the device-side picture first, once.
void catchUpPlaceholder(PanelState& panel) {
    if (panel.placeholderPending && !panel.pixels.empty()) {
        platform::uploadTexture(layerState.deviceContext, panel.pictureTexture, panel.pixels.data(),
                                panel.width * 4);
    }
    panel.placeholderPending = false;
}

} // namespace

void createDevicePicture(PanelState& panel) {
    releaseDevicePicture(panel, true);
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
}

bool takePictureOnDevice(PanelState& panel, const uint8_t* picture, uint32_t w, uint32_t h) {
    if (panel.pictureTexture == nullptr || layerState.deviceContext == nullptr) {
        return false;
    }
    ID3D11DeviceContext* context = layerState.deviceContext;
    catchUpPlaceholder(panel);
    platform::MappedTexture mapped;
    if (!platform::mapTexture(context, panel.uploadTexture, mapped)) {
        fallBack(panel, "no pudo mapear su textura");
        return false;
    }
    copyPicture(picture, w, h, mapped.data, mapped.rowPitch, panel.width, panel.height,
                opacityByte(panel.opacity));
    platform::unmapTexture(context, panel.uploadTexture);
    // Only the rectangle just written: the rest of the picture keeps what it showed.
    platform::copyTextureRegion(context, panel.pictureTexture, panel.uploadTexture,
                                w < panel.width ? w : panel.width,
                                h < panel.height ? h : panel.height);
    return true;
}

void writePictureInto(PanelState& panel, ID3D11Texture2D* image) {
    ID3D11DeviceContext* context = layerState.deviceContext;
    if (panel.pictureTexture != nullptr) {
        catchUpPlaceholder(panel);
        platform::copyTexture(context, image, panel.pictureTexture);
    } else if (!panel.pixels.empty()) {
        platform::uploadTexture(context, image, panel.pixels.data(), panel.width * 4);
    }
}
