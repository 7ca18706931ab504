// Direct3D 12. Each panel records on a list of its own; a submission takes the next of its
// slots (an allocator and a region of the upload buffer) and signals the session's fence, so a
// slot is written again only once the device is done with it.
#include "panels/device/d3d12.h"
#include "layer/log.h"

namespace d3d = platform::d3d12;
namespace dxgi = platform::dxgi;
using d3d::ResourceState;

namespace {

constexpr uint32_t slotWaitMs = 4;     // a device this far behind costs the frame at most that much
constexpr uint32_t releaseWaitMs = 20; // for the device to let go of a replaced picture
constexpr uint32_t sessionEndWaitMs = 500;      // for it to finish before the session's end
constexpr uint64_t lostFenceValue = UINT64_MAX; // what every fence of a lost device reads

Session12& session() {
    return *std::any_cast<Session12>(&layerState.device.objects);
}

Panel12* objects(PanelState& panel) {
    return std::any_cast<Panel12>(&panel.device.objects);
}

const Panel12* objects(const PanelState& panel) {
    return std::any_cast<Panel12>(&panel.device.objects);
}

Panel12& objectsToFill(PanelState& panel) {
    Panel12* found = objects(panel);
    return found != nullptr ? *found : panel.device.objects.emplace<Panel12>();
}

// A value waited for in vain is only looked at again, not waited for: a hung device costs a
// frame one short wait, not one at every step.
bool slotFree(Picture12& picture, uint32_t slot) {
    const uint64_t needed = picture.slotFence[slot];
    ID3D12Fence* fence = session().fence;
    if (needed == 0 || d3d::completedValue(fence) >= needed) {
        return true;
    }
    if (needed == picture.waitedInVain || !d3d::waitForFence(fence, needed, slotWaitMs)) {
        picture.waitedInVain = needed;
        return false;
    }
    return true;
}

// Opens the list on the next slot, unless it is open already.
bool openCommands(Picture12& picture) {
    if (picture.recording) {
        return true;
    }
    const uint32_t next = (picture.slot + 1) % uploadSlots;
    if (!slotFree(picture, next)) {
        return false;
    }
    platform::DeviceResult reset = d3d::resetAllocator(picture.allocators[next]);
    if (reset) {
        reset = d3d::resetCommandList(picture.commands, picture.allocators[next]);
    }
    if (!reset) {
        deviceLostOn(reset.code);
        return false;
    }
    picture.slot = next;
    picture.recording = true;
    picture.uploadRecorded = false;
    return true;
}

bool submit(Picture12& picture) {
    Session12& captured = session();
    picture.recording = false;
    if (const platform::DeviceResult closed = d3d::closeCommandList(picture.commands); !closed) {
        deviceLostOn(closed.code);
        return false;
    }
    d3d::execute(captured.queue, picture.commands);
    // The slot is busy until the device passes this value, whether the signal took or not.
    picture.slotFence[picture.slot] = ++captured.fenceValue;
    const platform::DeviceResult signalled =
        d3d::signal(captured.queue, captured.fence, captured.fenceValue);
    return signalled || !deviceLostOn(signalled.code);
}

void moveTexture(Picture12& picture, ResourceState to) {
    if (picture.textureState != to) {
        d3d::transition(picture.commands, picture.texture, picture.textureState, to);
        picture.textureState = to;
    }
}

uint64_t lastSubmission(const Picture12& picture) {
    uint64_t last = 0;
    for (uint64_t value : picture.slotFence) {
        last = value > last ? value : last;
    }
    return last;
}

void release(PanelState& panel, bool callDevice, uint32_t waitMs) {
    Panel12* panel12 = objects(panel);
    if (panel12 == nullptr) {
        return;
    }
    Picture12& picture = panel12->picture;
    if (callDevice) {
        // A lost device reads nothing more: what it held goes at once.
        const uint64_t last = lastSubmission(picture);
        ID3D12Fence* fence = session().fence;
        if (!deviceLost() && last != 0 && d3d::completedValue(fence) < last &&
            !d3d::waitForFence(fence, last, waitMs)) {
            layerLog("AVISO: Panel[" + decimal(panel.id) +
                     "] el dispositivo D3D12 sigue leyendo sus recursos: quedan sin liberar.");
            picture = Picture12{};
            return;
        }
        if (picture.recording) {
            d3d::closeCommandList(picture.commands); // recorded, never executed
        }
        if (picture.commands != nullptr) {
            d3d::releaseCommandList(picture.commands);
        }
        for (ID3D12CommandAllocator* allocator : picture.allocators) {
            if (allocator != nullptr) {
                d3d::releaseAllocator(allocator);
            }
        }
        if (picture.uploadMemory != nullptr) {
            d3d::unmapBuffer(picture.upload);
        }
        for (ID3D12Resource* resource : {picture.upload, picture.texture}) {
            if (resource != nullptr) {
                d3d::releaseResource(resource);
            }
        }
    }
    picture = Picture12{};
}

bool captureSession(const XrBaseInStructure& binding) {
    const auto& d3d12 = reinterpret_cast<const XrGraphicsBindingD3D12KHR&>(binding);
    layerLog("D3D12 device capturado.");
    if (d3d12.device == nullptr || d3d12.queue == nullptr) {
        layerLog("ERROR: binding D3D12 sin device o sin cola.");
        return false;
    }
    Session12& captured = layerState.device.objects.emplace<Session12>();
    captured.device = d3d12.device;
    captured.queue = d3d12.queue;
    captured.fence = d3d::createFence(captured.device);
    if (captured.fence == nullptr) {
        layerLog("ERROR: el dispositivo D3D12 no dio un fence al overlay.");
        return false;
    }
    return true;
}

// Besides its own word, the fence of a lost device tells it: it reads UINT64_MAX.
int32_t removedReason() {
    const Session12* captured = std::any_cast<Session12>(&layerState.device.objects);
    if (captured == nullptr || captured->device == nullptr) {
        return 0;
    }
    const int32_t reason = d3d::deviceRemovedReason(captured->device);
    if (reason >= 0 && captured->fence != nullptr &&
        d3d::completedValue(captured->fence) == lostFenceValue) {
        return dxgi::deviceRemoved;
    }
    return reason;
}

void waitForDevice() {
    const Session12& captured = session();
    if (captured.fence != nullptr && d3d::completedValue(captured.fence) < captured.fenceValue) {
        d3d::waitForFence(captured.fence, captured.fenceValue, sessionEndWaitMs);
    }
}

// Unless a device that works has not passed the fence: then it keeps it.
void endSession(bool callDevice) {
    const Session12* captured = std::any_cast<Session12>(&layerState.device.objects);
    if (captured == nullptr || captured->fence == nullptr || !callDevice) {
        return;
    }
    if (deviceLost() || d3d::completedValue(captured->fence) >= captured->fenceValue) {
        d3d::releaseFence(captured->fence);
    } else {
        layerLog("AVISO: el dispositivo D3D12 no termino las copias del overlay: su fence queda "
                 "sin liberar.");
    }
}

XrSwapchainImageBaseHeader* imageArray(PanelState& panel, uint32_t count) {
    std::vector<XrSwapchainImageD3D12KHR>& images = objectsToFill(panel).images;
    images.assign(count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR, nullptr, nullptr});
    return reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data());
}

bool hasImage(const PanelState& panel, uint32_t index) {
    const Panel12* panel12 = objects(panel);
    return panel12 != nullptr && index < panel12->images.size() &&
           panel12->images[index].texture != nullptr;
}

void releasePicture(PanelState& panel, bool callDevice) {
    release(panel, callDevice, releaseWaitMs);
}

bool createPicture(PanelState& panel) {
    const Session12& captured = session();
    Picture12& picture = objectsToFill(panel).picture;
    picture = Picture12{};
    picture.rowPitch = uint32_t(d3d::alignUp(uint64_t(panel.width) * 4, d3d::rowPitchAlignment));
    picture.slotSize =
        d3d::alignUp(uint64_t(picture.rowPitch) * panel.height, d3d::placementAlignment);
    picture.texture = d3d::createTexture(captured.device, panel.width, panel.height,
                                         layerState.swapchainFormat, ResourceState::copyDest);
    // Each made only once the one before is: a device that refuses one may be gone.
    picture.upload =
        picture.texture != nullptr
            ? d3d::createBuffer(captured.device, picture.slotSize * uploadSlots, d3d::Heap::upload)
            : nullptr;
    picture.uploadMemory = picture.upload != nullptr ? d3d::mapBuffer(picture.upload) : nullptr;
    bool made = picture.texture != nullptr && picture.uploadMemory != nullptr;
    for (ID3D12CommandAllocator*& allocator : picture.allocators) {
        allocator = made ? d3d::createAllocator(captured.device) : nullptr;
        made = made && allocator != nullptr;
    }
    picture.commands =
        made ? d3d::createCommandList(captured.device, picture.allocators[0]) : nullptr;
    if (picture.commands == nullptr) {
        release(panel, true, 0);
        return false;
    }
    // The list starts closed; its first submission takes slot 1, then 2, 0, ...
    return true;
}

bool hasPicture(const PanelState& panel) {
    const Panel12* panel12 = objects(panel);
    return panel12 != nullptr && panel12->picture.texture != nullptr;
}

// Never refused: a slot is free, or the device is behind.
Write openWrite(PanelState& panel, PictureRows& rows) {
    Picture12& picture = objects(panel)->picture;
    // The open list reads its slot's rows already: it goes to the device first.
    if (picture.recording && picture.uploadRecorded && !submit(picture)) {
        return Write::deviceBehind;
    }
    if (!openCommands(picture)) {
        return Write::deviceBehind;
    }
    rows = {picture.uploadMemory + picture.slot * picture.slotSize, picture.rowPitch};
    return Write::open;
}

void closeWrite(PanelState& panel, uint32_t width, uint32_t height) {
    Picture12& picture = objects(panel)->picture;
    moveTexture(picture, ResourceState::copyDest);
    const d3d::Footprint footprint{picture.slot * picture.slotSize, layerState.swapchainFormat,
                                   panel.width, panel.height, picture.rowPitch};
    d3d::copyBufferToTexture(picture.commands, picture.texture, picture.upload, footprint, width,
                             height);
    picture.uploadRecorded = true;
}

// The image comes and goes in RENDER_TARGET; all that is recorded is executed on the
// application's queue before the image is released, as XR_KHR_D3D12_enable asks.
bool copyIntoImage(PanelState& panel, uint32_t index) {
    Panel12& panel12 = *objects(panel);
    Picture12& picture = panel12.picture;
    ID3D12Resource* image = panel12.images[index].texture;
    if (!openCommands(picture)) {
        return true; // the device is far behind: the image keeps what it last showed
    }
    moveTexture(picture, ResourceState::copySource);
    d3d::transition(picture.commands, image, ResourceState::renderTarget, ResourceState::copyDest);
    d3d::copyTexture(picture.commands, image, picture.texture);
    d3d::transition(picture.commands, image, ResourceState::copyDest, ResourceState::renderTarget);
    return submit(picture);
}

} // namespace

const GraphicsApi direct3D12{
    .bindingType = XR_TYPE_GRAPHICS_BINDING_D3D12_KHR,
    .name = "D3D12",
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
    .writePixels = nullptr, // no UpdateSubresource: without its picture a panel cannot show
    .pictureRefused = "no pudo crear sus recursos D3D12",
    .writeRefused = "no pudo escribir su imagen",
    .copyRefused = "no pudo grabar sus copias",
    .withoutPicture = ": el panel queda fuera de los frames hasta su proxima swapchain.",
};
