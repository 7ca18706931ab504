/*
 * Stands between a program and a real Direct3D 12 device, passing work through while the device
 * accepts calls and answering as a removed device once it does not. The device double asks takes()
 * by call name first; a false answer means the real object is not touched. Fences and command
 * lists it creates are wrapped in doubles that it owns, and the queue swaps those back for the
 * real objects before submitting or signalling. Copies are also checked for footprint alignment,
 * and what breaks the rule is noted in the device's refusals.
 */
#include "wine/d3d12_double.h"

#include <algorithm>
#include <cstdio>

namespace {

// What Direct3D 12 asks of a footprint in a buffer, and vkd3d does not check.
const char* footprintRefusal(const D3D12_TEXTURE_COPY_LOCATION* location) {
    // PlacedFootprint shares a union with SubresourceIndex, so it may be read only after the type
    // says it is the one in use.
    if (location == nullptr || location->Type != D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT) {
        return nullptr;
    }
    const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& placed = location->PlacedFootprint;
    // Offset 1024 passes; 768 leaves 256 and is refused. Only the first broken rule is reported,
    // so a bad offset hides a bad pitch.
    if (placed.Offset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT != 0) {
        return "a placed footprint not at a multiple of 512 bytes";
    }
    // Rows of 100 four-byte pixels take 400 bytes, which leaves 144 and is refused; they have to
    // be padded to 512.
    if (placed.Footprint.RowPitch % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT != 0) {
        return "a placed footprint whose rows are not 256 bytes apart";
    }
    return nullptr;
}

} // namespace

// UINT64_MAX is what Direct3D 12 reports after device removal, and it makes any awaited value look
// reached. With fencesStay the real value still shows, so a fence can stay short of its target on
// a lost device.
UINT64 FenceDouble12::GetCompletedValue() {
    return device.lost && !device.fencesStay ? UINT64_MAX : real->GetCompletedValue();
}

HRESULT FenceDouble12::SetEventOnCompletion(UINT64 value, HANDLE event) {
    if (device.takes("SetEventOnCompletion")) {
        return real->SetEventOnCompletion(value, event);
    }
    // With fencesStay this call reports S_OK yet leaves the event unset, so the caller's wait has
    // to end some other way.
    if (!device.fencesStay) {
        SetEvent(event); // past every value
    }
    return S_OK;
}

HRESULT FenceDouble12::Signal(UINT64) {
    return device.unexpected<HRESULT>("ID3D12Fence::Signal");
}

HRESULT FenceDouble12::QueryInterface(REFIID, void**) {
    return device.unexpected<HRESULT>("ID3D12Fence::QueryInterface");
}

// The last release gives up the real fence but not this double, which stays in the device's list
// so that objectsHeld() can still read its count.
ULONG FenceDouble12::Release() {
    if (--references == 0) {
        real->Release();
    }
    return references;
}

HRESULT FenceDouble12::GetPrivateData(REFGUID, UINT*, void*) {
    return device.unexpected<HRESULT>("ID3D12Fence::GetPrivateData");
}

HRESULT FenceDouble12::SetPrivateData(REFGUID, UINT, const void*) {
    return device.unexpected<HRESULT>("ID3D12Fence::SetPrivateData");
}

HRESULT FenceDouble12::SetPrivateDataInterface(REFGUID, const IUnknown*) {
    return device.unexpected<HRESULT>("ID3D12Fence::SetPrivateDataInterface");
}

HRESULT FenceDouble12::SetName(const WCHAR*) {
    return device.unexpected<HRESULT>("ID3D12Fence::SetName");
}

HRESULT FenceDouble12::GetDevice(REFIID, void**) {
    return device.unexpected<HRESULT>("ID3D12Fence::GetDevice");
}

void ListDouble12::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* to, UINT x, UINT y, UINT z,
                                     const D3D12_TEXTURE_COPY_LOCATION* from,
                                     const D3D12_BOX* box) {
    // Both ends are checked, so one copy can add two refusals.
    for (const D3D12_TEXTURE_COPY_LOCATION* location : {to, from}) {
        if (const char* refusal = footprintRefusal(location)) {
            char where[48];
            std::snprintf(where, sizeof where, " (offset %llu, rows %u apart)",
                          static_cast<unsigned long long>(location->PlacedFootprint.Offset),
                          location->PlacedFootprint.Footprint.RowPitch);
            device.refusals.push_back(std::string(refusal) + where);
        }
    }
    real->CopyTextureRegion(to, x, y, z, from, box); // as vkd3d takes it all the same
}

HRESULT ListDouble12::QueryInterface(REFIID, void**) {
    return device.unexpected<HRESULT>("ID3D12GraphicsCommandList::QueryInterface");
}

ULONG ListDouble12::Release() {
    if (--references == 0) {
        real->Release();
    }
    return references;
}

// The method returns void, so a submission that is not taken is dropped without a word to the
// caller.
void QueueDouble12::ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) {
    if (!device.takes("ExecuteCommandLists")) {
        return;
    }
    // The runtime must get its own lists, not the doubles; their order is kept because it is the
    // order of execution.
    std::vector<ID3D12CommandList*> real12(count);
    for (UINT i = 0; i < count; ++i) {
        real12[i] = device.unwrap(lists[i]);
    }
    real->ExecuteCommandLists(count, real12.data());
}

HRESULT QueueDouble12::Signal(ID3D12Fence* fence, UINT64 value) {
    if (!device.takes("Signal")) {
        // The real fence is not signalled here, so this call does not advance it to the value.
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    return real->Signal(device.unwrap(fence), value);
}

// Released doubles stay in both containers, so their sizes would count too much; only those with
// references left are counted.
size_t DeviceDouble12::objectsHeld() const {
    const auto held = [](const auto& object) {
        return object->references > 0;
    };
    return size_t(std::count_if(fences.begin(), fences.end(), held) +
                  std::count_if(lists.begin(), lists.end(), held));
}

// Finds the double by address. A pointer that is not one of ours, null included, comes back
// unchanged.
ID3D12Fence* DeviceDouble12::unwrap(ID3D12Fence* fence) const {
    for (const auto& made : fences) {
        if (made.get() == fence) {
            return made->real;
        }
    }
    return fence;
}

ID3D12CommandList* DeviceDouble12::unwrap(ID3D12CommandList* list) const {
    for (const auto& made : lists) {
        if (static_cast<ID3D12CommandList*>(made.get()) == list) {
            return made->real;
        }
    }
    return list;
}

// The allocator is handed out unwrapped, so CreateCommandList can pass it straight on and
// objectsHeld() does not count it.
HRESULT DeviceDouble12::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                               void** allocator) {
    if (!takes("CreateCommandAllocator")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    return real->CreateCommandAllocator(type, riid, allocator);
}

HRESULT DeviceDouble12::CreateCommandList(UINT mask, D3D12_COMMAND_LIST_TYPE type,
                                          ID3D12CommandAllocator* allocator,
                                          ID3D12PipelineState* state, REFIID riid, void** list) {
    if (!takes("CreateCommandList")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    // Checked before the real call, so a refused interface leaves no real list to release.
    if (riid != __uuidof(ID3D12GraphicsCommandList)) {
        return unexpected<HRESULT>("CreateCommandList of another interface");
    }
    ID3D12GraphicsCommandList* made = nullptr;
    const HRESULT result = real->CreateCommandList(mask, type, allocator, state, riid,
                                                   reinterpret_cast<void**>(&made));
    if (SUCCEEDED(result)) {
        // The double takes over the reference from creation and drops it in its last Release().
        // Held by unique_ptr, it keeps its address when the container grows, so the pointer given
        // to the caller stays valid.
        lists.push_back(std::make_unique<ListDouble12>(*this, made));
        *list = static_cast<ID3D12GraphicsCommandList*>(lists.back().get());
    }
    return result;
}

HRESULT DeviceDouble12::CreateCommittedResource(
    const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags, const D3D12_RESOURCE_DESC* desc,
    D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear, REFIID riid, void** resource) {
    if (!takes("CreateCommittedResource")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    return real->CreateCommittedResource(heap, flags, desc, state, clear, riid, resource);
}

HRESULT DeviceDouble12::CreateFence(UINT64 initial, D3D12_FENCE_FLAGS flags, REFIID riid,
                                    void** fence) {
    if (!takes("CreateFence")) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    if (riid != __uuidof(ID3D12Fence)) {
        return unexpected<HRESULT>("CreateFence of another interface");
    }
    ID3D12Fence* made = nullptr;
    const HRESULT result = real->CreateFence(initial, flags, riid, reinterpret_cast<void**>(&made));
    // On failure no double is made and the caller's pointer is not written here.
    if (SUCCEEDED(result)) {
        fences.push_back(std::make_unique<FenceDouble12>(*this, made));
        *fence = static_cast<ID3D12Fence*>(fences.back().get());
    }
    return result;
}
