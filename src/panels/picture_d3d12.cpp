// A panel's picture on a Direct3D 12 device. Each panel records on a list of its own; a
// submission takes the next of its slots (an allocator and a region of the upload buffer) and
// signals the session's fence, so a slot is written again only once the device is done with it.
#include "panels/picture_d3d12.h"
#include "layer/log.h"

namespace d3d = platform::d3d12;
using d3d::ResourceState;

namespace {

constexpr uint32_t slotWaitMs = 4; // a device this far behind costs the frame at most that much
constexpr uint32_t sessionEndWaitMs = 500;

// A value waited for in vain is only looked at again, not waited for: a hung device costs a
// frame one short wait, not one at every step.
bool slotFree(PanelPicture12& picture, uint32_t slot) {
    const uint64_t needed = picture.slotFence[slot];
    ID3D12Fence* fence = layerState.d3d12.fence;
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
bool openCommands(PanelPicture12& picture) {
    if (picture.recording) {
        return true;
    }
    const uint32_t next = (picture.slot + 1) % uploadSlots;
    if (!slotFree(picture, next) || !d3d::resetAllocator(picture.allocators[next]) ||
        !d3d::resetCommandList(picture.commands, picture.allocators[next])) {
        return false;
    }
    picture.slot = next;
    picture.recording = true;
    picture.uploadRecorded = false;
    return true;
}

bool submit(PanelPicture12& picture) {
    Session12& session = layerState.d3d12;
    picture.recording = false;
    if (!d3d::closeCommandList(picture.commands)) {
        return false;
    }
    d3d::execute(session.queue, picture.commands);
    // The slot is busy until the device passes this value, whether the signal took or not.
    picture.slotFence[picture.slot] = ++session.fenceValue;
    d3d::signal(session.queue, session.fence, session.fenceValue);
    return true;
}

void movePicture(PanelPicture12& picture, ResourceState to) {
    if (picture.pictureState != to) {
        d3d::transition(picture.commands, picture.picture, picture.pictureState, to);
        picture.pictureState = to;
    }
}

uint64_t lastSubmission(const PanelPicture12& picture) {
    uint64_t last = 0;
    for (uint64_t value : picture.slotFence) {
        last = value > last ? value : last;
    }
    return last;
}

} // namespace

bool startSession12(const XrGraphicsBindingD3D12KHR& binding) {
    Session12& session = layerState.d3d12;
    session.device = binding.device;
    session.queue = binding.queue;
    session.fenceValue = 0;
    session.fence = d3d::createFence(session.device);
    return session.fence != nullptr;
}

void waitForDevice12() {
    const Session12& session = layerState.d3d12;
    if (session.fence != nullptr && d3d::completedValue(session.fence) < session.fenceValue) {
        d3d::waitForFence(session.fence, session.fenceValue, sessionEndWaitMs);
    }
}

void endSession12(bool callDevice) {
    Session12& session = layerState.d3d12;
    if (session.fence != nullptr && callDevice) {
        if (d3d::completedValue(session.fence) >= session.fenceValue) {
            d3d::releaseFence(session.fence);
        } else {
            layerLog("AVISO: el dispositivo D3D12 no termino las copias del overlay: su fence "
                     "queda sin liberar.");
        }
    }
    session = Session12{};
}

bool createPicture12(PanelState& panel) {
    Session12& session = layerState.d3d12;
    PanelPicture12& picture = panel.picture12;
    picture = PanelPicture12{};
    picture.rowPitch = uint32_t(d3d::alignUp(uint64_t(panel.width) * 4, d3d::rowPitchAlignment));
    picture.slotSize =
        d3d::alignUp(uint64_t(picture.rowPitch) * panel.height, d3d::placementAlignment);
    picture.picture = d3d::createTexture(session.device, panel.width, panel.height,
                                         layerState.swapchainFormat, ResourceState::copyDest);
    picture.upload =
        d3d::createBuffer(session.device, picture.slotSize * uploadSlots, d3d::Heap::upload);
    picture.uploadMemory = picture.upload != nullptr ? d3d::mapBuffer(picture.upload) : nullptr;
    bool made = picture.picture != nullptr && picture.uploadMemory != nullptr;
    for (ID3D12CommandAllocator*& allocator : picture.allocators) {
        allocator = made ? d3d::createAllocator(session.device) : nullptr;
        made = made && allocator != nullptr;
    }
    picture.commands =
        made ? d3d::createCommandList(session.device, picture.allocators[0]) : nullptr;
    if (picture.commands == nullptr) {
        releasePicture12(panel, true, 0);
        return false;
    }
    // The list starts closed; its first submission takes slot 1, then 2, 0, ...
    return true;
}

void releasePicture12(PanelState& panel, bool callDevice, uint32_t waitMs) {
    PanelPicture12& picture = panel.picture12;
    if (callDevice) {
        const uint64_t last = lastSubmission(picture);
        ID3D12Fence* fence = layerState.d3d12.fence;
        if (last != 0 && d3d::completedValue(fence) < last &&
            !d3d::waitForFence(fence, last, waitMs)) {
            layerLog("AVISO: Panel[" + decimal(panel.id) +
                     "] el dispositivo D3D12 sigue leyendo sus recursos: quedan sin liberar.");
            picture = PanelPicture12{};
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
        for (ID3D12Resource* resource : {picture.upload, picture.picture}) {
            if (resource != nullptr) {
                d3d::releaseResource(resource);
            }
        }
    }
    picture = PanelPicture12{};
}

bool beginPictureWrite12(PanelState& panel, platform::MappedTexture& out) {
    PanelPicture12& picture = panel.picture12;
    // The open list reads its slot's rows already: it goes to the device first.
    if (picture.recording && picture.uploadRecorded && !submit(picture)) {
        return false;
    }
    if (!openCommands(picture)) {
        return false;
    }
    out = {picture.uploadMemory + picture.slot * picture.slotSize, picture.rowPitch};
    return true;
}

void endPictureWrite12(PanelState& panel, uint32_t width, uint32_t height) {
    PanelPicture12& picture = panel.picture12;
    movePicture(picture, ResourceState::copyDest);
    const d3d::Footprint footprint{picture.slot * picture.slotSize, layerState.swapchainFormat,
                                   panel.width, panel.height, picture.rowPitch};
    d3d::copyBufferToTexture(picture.commands, picture.picture, picture.upload, footprint, width,
                             height);
    picture.uploadRecorded = true;
}

bool copyPictureToImage12(PanelState& panel, ID3D12Resource* image) {
    PanelPicture12& picture = panel.picture12;
    if (!openCommands(picture)) {
        return true; // the device is far behind: the image keeps what it last showed
    }
    movePicture(picture, ResourceState::copySource);
    d3d::transition(picture.commands, image, ResourceState::renderTarget, ResourceState::copyDest);
    d3d::copyTexture(picture.commands, image, picture.picture);
    d3d::transition(picture.commands, image, ResourceState::copyDest, ResourceState::renderTarget);
    return submit(picture);
}
