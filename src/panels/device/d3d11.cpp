// Direct3D 11: everything goes through the application's immediate context, whose order of work
// the driver keeps, so nothing of the layer's is ever waited for.
#include "panels/device/d3d11.h"
#include "layer/log.h"
#include "platform/platform_d3d11.h"

namespace d3d = platform::d3d11;

namespace {

// Null when the stored object is empty or is another API's record, since the pointer form of
// any_cast reports a type mismatch as null instead of throwing.
Session11* session() {
    return std::any_cast<Session11>(&layerState.device.objects);
}

// Null both without a Session11 and when capture found no device, so callers have one test for
// both.
ID3D11DeviceContext* context() {
    const Session11* captured = session();
    return captured != nullptr ? captured->context : nullptr;
}

Panel11* objects(PanelState& panel) {
    return std::any_cast<Panel11>(&panel.device.objects);
}

const Panel11* objects(const PanelState& panel) {
    return std::any_cast<Panel11>(&panel.device.objects);
}

// Makes an empty Panel11 when none is stored. emplace destroys whatever record was there, and that
// frees no texture, because the records hold plain pointers.
Panel11& objectsToFill(PanelState& panel) {
    Panel11* found = objects(panel);
    return found != nullptr ? *found : panel.device.objects.emplace<Panel11>();
}

// The cast relies on captureDevice, which picks this API only after finding its bindingType in the
// chain. On refusal the record stays with both pointers null, so endSession then has nothing to
// release.
bool captureSession(const XrBaseInStructure& binding) {
    Session11& captured = layerState.device.objects.emplace<Session11>();
    captured.device = reinterpret_cast<const XrGraphicsBindingD3D11KHR&>(binding).device;
    if (captured.device != nullptr) {
        captured.context = d3d::immediateContext(captured.device);
    }
    layerLog("D3D11 device capturado.");
    if (captured.device == nullptr) {
        layerLog("ERROR: sin D3D11 binding.");
        return false;
    }
    return true;
}

// D3D11 itself keeps a released resource alive until queued work is done with it, so teardown may
// follow at once.
void waitForDevice() {}

// Its copies answer nothing, so a device lost under them is known only by asking it.
int32_t removedReason() {
    const Session11* captured = session();
    return captured != nullptr && captured->device != nullptr
               ? d3d::deviceRemovedReason(captured->device)
               : 0;
}

// Only the context is released, as the device is borrowed. The record keeps its pointer, so it
// must be dropped or replaced before another call with callDevice true.
void endSession(bool callDevice) {
    const Session11* captured = session();
    if (captured != nullptr && captured->context != nullptr && callDevice) {
        d3d::releaseContext(captured->context);
    }
}

XrSwapchainImageBaseHeader* imageArray(PanelState& panel, uint32_t count) {
    std::vector<XrSwapchainImageD3D11KHR>& images = objectsToFill(panel).images;
    // Each element needs its type set before the runtime fills the array. Resetting the textures
    // to null also makes hasImage refuse every index until that happens.
    images.assign(count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR, nullptr, nullptr});
    return reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data());
}

bool hasImage(const PanelState& panel, uint32_t index) {
    const Panel11* panel11 = objects(panel);
    // The context is tested here because copyIntoImage and writePixels use it, and the image,
    // unchecked.
    return panel11 != nullptr && index < panel11->images.size() &&
           panel11->images[index].texture != nullptr && context() != nullptr;
}

// With callDevice false the pointers are dropped without a call. Either way both end null, so a
// second call does nothing.
void releasePicture(PanelState& panel, bool callDevice) {
    Panel11* panel11 = objects(panel);
    if (panel11 == nullptr) {
        return;
    }
    for (ID3D11Texture2D** texture : {&panel11->picture, &panel11->upload}) {
        if (*texture != nullptr && callDevice) {
            d3d::releaseTexture(*texture);
        }
        *texture = nullptr;
    }
}

// Both textures are expected to be released beforehand: the loop overwrites their pointers.
bool createPicture(PanelState& panel) {
    const Session11* captured = session();
    Panel11& panel11 = objectsToFill(panel);
    if (captured == nullptr || captured->device == nullptr || captured->context == nullptr) {
        return false;
    }
    for (auto [texture, use] : {std::pair{&panel11.picture, d3d::TextureUse::picture},
                                {&panel11.upload, d3d::TextureUse::upload}}) {
        *texture = d3d::createTexture(captured->device, panel.width, panel.height,
                                      layerState.swapchainFormat, use);
        if (*texture == nullptr) {
            // Keeps the pair whole: if the upload texture fails, the picture just made goes too,
            // which lets hasPicture test the picture alone.
            releasePicture(panel, true);
            return false;
        }
    }
    return true;
}

bool hasPicture(const PanelState& panel) {
    const Panel11* panel11 = objects(panel);
    return panel11 != nullptr && panel11->picture != nullptr && context() != nullptr;
}

// Needs hasPicture to be true first. The rows stay valid until closeWrite unmaps them, and they
// must be stepped by rowPitch, which may exceed width * 4.
Write openWrite(PanelState& panel, PictureRows& rows) {
    d3d::MappedTexture mapped;
    if (const platform::DeviceResult result =
            d3d::mapTexture(context(), objects(panel)->upload, mapped);
        !result) {
        deviceLostOn(result.code);
        return Write::refused;
    }
    rows = {mapped.data, mapped.rowPitch};
    return Write::open;
}

void closeWrite(PanelState& panel, uint32_t width, uint32_t height) {
    const Panel11& panel11 = *objects(panel);
    // The unmap comes first because D3D11 does not copy from a texture that is still mapped.
    // Outside width by height the picture keeps its earlier content.
    d3d::unmapTexture(context(), panel11.upload);
    d3d::copyTextureRegion(context(), panel11.picture, panel11.upload, width, height);
}

// Always true: the copy reports no result, so a lost device shows up through removedReason
// instead.
bool copyIntoImage(PanelState& panel, uint32_t index) {
    const Panel11& panel11 = *objects(panel);
    d3d::copyTexture(context(), panel11.images[index].texture, panel11.picture);
    return true;
}

// The way round for a panel without a picture. Rows in `pixels` are packed at 4 bytes a pixel: a
// panel 512 wide has a pitch of 2048 bytes.
void writePixels(PanelState& panel, uint32_t index) {
    d3d::uploadTexture(context(), objects(panel)->images[index].texture, panel.pixels.data(),
                       panel.width * 4);
}

} // namespace

// A const at namespace scope is private to its source unless declared extern, so captureDevice can
// link to this table only through the declaration in d3d11.h.
const GraphicsApi direct3D11{
    .bindingType = XR_TYPE_GRAPHICS_BINDING_D3D11_KHR,
    .name = "D3D11",
    .captureSession = captureSession,
    .waitForDevice = waitForDevice,
    .endSession = endSession,
    .removedReason = removedReason,
    .imageArray = imageArray,
    .hasImage = hasImage,
    .createPicture = createPicture,
    .releasePicture = releasePicture,
    .hasPicture = hasPicture,
    .openWrite = openWrite,
    .closeWrite = closeWrite,
    .copyIntoImage = copyIntoImage,
    .writePixels = writePixels,
    .pictureRefused = "no pudo crear sus texturas",
    .writeRefused = "no pudo mapear su textura",
    .copyRefused = "no pudo copiar su imagen",
    .withoutPicture = ": su imagen pasa por UpdateSubresource.",
};
