// Direct3D 12 doubles that wrap a real device, its queue, and the fences and command lists made
// on it, and pass the layer's calls on to them: the copies run on the real device and read back
// as they came out. In between they hold the layer to what Direct3D 12 asks and vkd3d lets by (a
// placed footprint at a multiple of 512 bytes, rows 256 apart), and can lose the device: then
// GetDeviceRemovedReason names why (unless it does not yet), the queue takes nothing more and a
// signal answers DXGI_ERROR_DEVICE_REMOVED, and the fences read UINT64_MAX as Direct3D 12 has it,
// or stay where they were, as a translation layer's may. A call the doubles do not model is
// noted.
#pragma once

#include "platform/windows/win32.h"

#include <d3d12.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// Stands between the layer and a real Direct3D 12 device so that a test can watch the calls and
// fake a device loss. The test builds one device double and gives the layer its address and that
// of the queue inside it; the fences and lists made from then on are kept by the device double.
// All shared state sits there: the loss flags and the lists of refusals, unmodelled calls and
// calls after the loss, which the other doubles reach through a reference back. A frame runs from
// the list's recorded copies to the queue's execution and then its signal on a fence. The test
// reads the lists once the session has ended, so the device double must outlive the session and
// stay at one address.
class DeviceDouble12;

// Needs a double of its own because what a fence reads after a loss depends on flags the real
// fence knows nothing of: the real device is still alive and would go on completing values.
class FenceDouble12 : public ID3D12Fence {
public:
    FenceDouble12(DeviceDouble12& madeBy, ID3D12Fence* wrapped) : device(madeBy), real(wrapped) {}
    // The loss is looked up in the shared device double, not copied into each fence, so one lose()
    // reaches fences made long before it. The reference is not counted and holds only while the
    // device double lives.
    DeviceDouble12& device;
    ID3D12Fence* real;
    // Starts at 1 for the reference handed to whoever created the fence, as COM has it. The double
    // itself belongs to the device double's list, so it can still be counted after the layer has
    // let go.
    ULONG references = 1; // the real fence goes with the last

    // UINT64_MAX is at least as high as any value awaited, so after a reported loss a comparison
    // with the awaited value passes at once. With fencesStay, a value not reached before the loss
    // is not reached afterwards either.
    UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
    // Setting up a wait counts as work for the device and belongs in callsAfterLoss; reading the
    // completed value does not, so the layer may look at a fence of a lost device but may not wait
    // on it.
    HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) override;
    HRESULT STDMETHODCALLTYPE Signal(UINT64) override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override;
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override;
};

// Recording goes to the real list, and the resources and allocators named in it are the real ones,
// since only lists and fences get doubles of their own. Close, Reset, the barriers and
// CopyResource do not ask whether the device is lost: recording alone gives the device no work.
class ListDouble12 : public ID3D12GraphicsCommandList {
public:
    ListDouble12(DeviceDouble12& madeBy, ID3D12GraphicsCommandList* wrapped)
        : device(madeBy), real(wrapped) {}
    DeviceDouble12& device;
    ID3D12GraphicsCommandList* real;
    // Counts the layer's references, not the real list's, so a list the layer forgot to release
    // shows up in objectsHeld().
    ULONG references = 1;

    // The calls the backend makes.
    HRESULT STDMETHODCALLTYPE Close() override { return real->Close(); }
    HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator,
                                    ID3D12PipelineState* state) override {
        // The allocator goes through as it is, so it must be one the real device made; the real
        // list would not know a wrapped one.
        return real->Reset(allocator, state);
    }
    void STDMETHODCALLTYPE ResourceBarrier(UINT count,
                                           const D3D12_RESOURCE_BARRIER* barriers) override {
        real->ResourceBarrier(count, barriers);
    }
    // The one copy that names a placed footprint, and so the one with placement rules to check.
    // For example, 130 pixels of 4 bytes are 520 bytes, padded to rows of 768. At 200 rows a slot
    // is 153600 bytes, exactly 300 times 512; at 201 rows it is 154368, which is not a multiple,
    // so a second slot must start at 154624.
    void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* to, UINT x, UINT y,
                                             UINT z, const D3D12_TEXTURE_COPY_LOCATION* from,
                                             const D3D12_BOX* box) override;
    void STDMETHODCALLTYPE CopyResource(ID3D12Resource* to, ID3D12Resource* from) override {
        real->CopyResource(to, from);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override;

    // Everything else.
#define TW_UNMODELLED(result, name, ...)                                                           \
    result STDMETHODCALLTYPE name(__VA_ARGS__) override {                                          \
        return unexpected<result>(#name);                                                          \
    }
    // The macro takes bare types because the parameters stay unnamed and unused. Each of these
    // must be here, or the class would stay abstract, and override makes a signature that differs
    // from the SDK header fail to compile. The method's own name becomes the text that is noted.
    TW_UNMODELLED(HRESULT, GetPrivateData, REFGUID, UINT*, void*)
    TW_UNMODELLED(HRESULT, SetPrivateData, REFGUID, UINT, const void*)
    TW_UNMODELLED(HRESULT, SetPrivateDataInterface, REFGUID, const IUnknown*)
    TW_UNMODELLED(HRESULT, SetName, const WCHAR*)
    TW_UNMODELLED(HRESULT, GetDevice, REFIID, void**)
    TW_UNMODELLED(D3D12_COMMAND_LIST_TYPE, GetType)
    TW_UNMODELLED(HRESULT, ClearState, ID3D12PipelineState*)
    TW_UNMODELLED(void, DrawInstanced, UINT, UINT, UINT, UINT)
    TW_UNMODELLED(void, DrawIndexedInstanced, UINT, UINT, UINT, INT, UINT)
    TW_UNMODELLED(void, Dispatch, UINT, UINT, UINT)
    TW_UNMODELLED(void, CopyBufferRegion, ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT64)
    TW_UNMODELLED(void, CopyTiles, ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*,
                  const D3D12_TILE_REGION_SIZE*, ID3D12Resource*, UINT64, D3D12_TILE_COPY_FLAGS)
    TW_UNMODELLED(void, ResolveSubresource, ID3D12Resource*, UINT, ID3D12Resource*, UINT,
                  DXGI_FORMAT)
    TW_UNMODELLED(void, IASetPrimitiveTopology, D3D12_PRIMITIVE_TOPOLOGY)
    TW_UNMODELLED(void, RSSetViewports, UINT, const D3D12_VIEWPORT*)
    TW_UNMODELLED(void, RSSetScissorRects, UINT, const D3D12_RECT*)
    TW_UNMODELLED(void, OMSetBlendFactor, const FLOAT[4])
    TW_UNMODELLED(void, OMSetStencilRef, UINT)
    TW_UNMODELLED(void, SetPipelineState, ID3D12PipelineState*)
    TW_UNMODELLED(void, ExecuteBundle, ID3D12GraphicsCommandList*)
    TW_UNMODELLED(void, SetDescriptorHeaps, UINT, ID3D12DescriptorHeap* const*)
    TW_UNMODELLED(void, SetComputeRootSignature, ID3D12RootSignature*)
    TW_UNMODELLED(void, SetGraphicsRootSignature, ID3D12RootSignature*)
    TW_UNMODELLED(void, SetComputeRootDescriptorTable, UINT, D3D12_GPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, SetGraphicsRootDescriptorTable, UINT, D3D12_GPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, SetComputeRoot32BitConstant, UINT, UINT, UINT)
    TW_UNMODELLED(void, SetGraphicsRoot32BitConstant, UINT, UINT, UINT)
    TW_UNMODELLED(void, SetComputeRoot32BitConstants, UINT, UINT, const void*, UINT)
    TW_UNMODELLED(void, SetGraphicsRoot32BitConstants, UINT, UINT, const void*, UINT)
    TW_UNMODELLED(void, SetComputeRootConstantBufferView, UINT, D3D12_GPU_VIRTUAL_ADDRESS)
    TW_UNMODELLED(void, SetGraphicsRootConstantBufferView, UINT, D3D12_GPU_VIRTUAL_ADDRESS)
    TW_UNMODELLED(void, SetComputeRootShaderResourceView, UINT, D3D12_GPU_VIRTUAL_ADDRESS)
    TW_UNMODELLED(void, SetGraphicsRootShaderResourceView, UINT, D3D12_GPU_VIRTUAL_ADDRESS)
    TW_UNMODELLED(void, SetComputeRootUnorderedAccessView, UINT, D3D12_GPU_VIRTUAL_ADDRESS)
    TW_UNMODELLED(void, SetGraphicsRootUnorderedAccessView, UINT, D3D12_GPU_VIRTUAL_ADDRESS)
    TW_UNMODELLED(void, IASetIndexBuffer, const D3D12_INDEX_BUFFER_VIEW*)
    TW_UNMODELLED(void, IASetVertexBuffers, UINT, UINT, const D3D12_VERTEX_BUFFER_VIEW*)
    TW_UNMODELLED(void, SOSetTargets, UINT, UINT, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*)
    TW_UNMODELLED(void, OMSetRenderTargets, UINT, const D3D12_CPU_DESCRIPTOR_HANDLE*, WINBOOL,
                  const D3D12_CPU_DESCRIPTOR_HANDLE*)
    TW_UNMODELLED(void, ClearDepthStencilView, D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CLEAR_FLAGS,
                  FLOAT, UINT8, UINT, const D3D12_RECT*)
    TW_UNMODELLED(void, ClearRenderTargetView, D3D12_CPU_DESCRIPTOR_HANDLE, const FLOAT[4], UINT,
                  const D3D12_RECT*)
    TW_UNMODELLED(void, ClearUnorderedAccessViewUint, D3D12_GPU_DESCRIPTOR_HANDLE,
                  D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*, const UINT[4], UINT,
                  const D3D12_RECT*)
    TW_UNMODELLED(void, ClearUnorderedAccessViewFloat, D3D12_GPU_DESCRIPTOR_HANDLE,
                  D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*, const float[4], UINT,
                  const D3D12_RECT*)
    TW_UNMODELLED(void, DiscardResource, ID3D12Resource*, const D3D12_DISCARD_REGION*)
    TW_UNMODELLED(void, BeginQuery, ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT)
    TW_UNMODELLED(void, EndQuery, ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT)
    TW_UNMODELLED(void, ResolveQueryData, ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT, UINT,
                  ID3D12Resource*, UINT64)
    TW_UNMODELLED(void, SetPredication, ID3D12Resource*, UINT64, D3D12_PREDICATION_OP)
    TW_UNMODELLED(void, SetMarker, UINT, const void*, UINT)
    TW_UNMODELLED(void, BeginEvent, UINT, const void*, UINT)
    TW_UNMODELLED(void, EndEvent)
    TW_UNMODELLED(void, ExecuteIndirect, ID3D12CommandSignature*, UINT, ID3D12Resource*, UINT64,
                  ID3D12Resource*, UINT64)

private:
    // Only declared here: the body uses the device double, whose type is still incomplete at this
    // point, so it follows after that class.
    template <class Result>
    Result unexpected(const char* name);
};

// Lives inside the device double as a member. Its address goes into the session's binding next to
// that of the device double, and the two must come from the same double, or a loss and its notes
// would be split between two.
class QueueDouble12 : public ID3D12CommandQueue {
public:
    QueueDouble12(DeviceDouble12& of, ID3D12CommandQueue* wrapped) : device(of), real(wrapped) {}
    DeviceDouble12& device;
    // Borrowed without a reference of its own. It knows only real objects, so lists and fences
    // that come in as doubles have to be unwrapped before they reach it.
    ID3D12CommandQueue* real;
    ULONG references = 1; // the test owns it: Release never frees it

    // The calls the backend makes.
    void STDMETHODCALLTYPE ExecuteCommandLists(UINT count,
                                               ID3D12CommandList* const* lists) override;
    // The first call that can tell the layer of a loss that is not reported, since
    // ExecuteCommandLists returns nothing. In the test's unreported reset, the next frame leaves
    // ExecuteCommandLists and then Signal in callsAfterLoss, and the layer logs
    // DXGI_ERROR_DEVICE_REMOVED, not the reason given to lose().
    HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override;
    // Answers by the result alone and leaves the out pointer as it was. Handing out an interface
    // of the real queue instead would let calls go past the double unseen.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only counts, because the queue is a member of the device double and must not be deleted by
    // itself.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Everything else.
    TW_UNMODELLED(HRESULT, GetPrivateData, REFGUID, UINT*, void*)
    TW_UNMODELLED(HRESULT, SetPrivateData, REFGUID, UINT, const void*)
    TW_UNMODELLED(HRESULT, SetPrivateDataInterface, REFGUID, const IUnknown*)
    TW_UNMODELLED(HRESULT, SetName, const WCHAR*)
    TW_UNMODELLED(HRESULT, GetDevice, REFIID, void**)
    TW_UNMODELLED(void, UpdateTileMappings, ID3D12Resource*, UINT,
                  const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*, UINT,
                  const D3D12_TILE_RANGE_FLAGS*, UINT*, UINT*, D3D12_TILE_MAPPING_FLAGS)
    TW_UNMODELLED(void, CopyTileMappings, ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*,
                  ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*,
                  const D3D12_TILE_REGION_SIZE*, D3D12_TILE_MAPPING_FLAGS)
    TW_UNMODELLED(void, SetMarker, UINT, const void*, UINT)
    TW_UNMODELLED(void, BeginEvent, UINT, const void*, UINT)
    TW_UNMODELLED(void, EndEvent)
    TW_UNMODELLED(HRESULT, Wait, ID3D12Fence*, UINT64)
    TW_UNMODELLED(HRESULT, GetTimestampFrequency, UINT64*)
    TW_UNMODELLED(HRESULT, GetClockCalibration, UINT64*, UINT64*)
    // Direct3D's aggregates come back through a pointer, as Windows' compiler passes them.
    D3D12_COMMAND_QUEUE_DESC* STDMETHODCALLTYPE GetDesc(D3D12_COMMAND_QUEUE_DESC* out) override {
        *out = unexpected<D3D12_COMMAND_QUEUE_DESC>("GetDesc");
        // The caller reads the aggregate through the address returned, so it must be the one that
        // was passed in. What it finds there is all zero, and the call is noted.
        return out;
    }

private:
    template <class Result>
    Result unexpected(const char* name);
};

// Holds what the doubles share and owns the fence and list doubles. It is usually a local of the
// test, so no reference count ends its life; it goes at the end of its scope, after the session
// that used it.
class DeviceDouble12 : public ID3D12Device {
public:
    // Wraps the device and its direct queue; the test keeps both alive longer than the doubles.
    DeviceDouble12(ID3D12Device* realDevice, ID3D12CommandQueue* realQueue)
        : real(realDevice), queue(*this, realQueue) {}
    // Taken without AddRef on purpose: the tests compare the real device's reference count with
    // the one from before the double existed, while the double is still alive, and a reference
    // held here would read as one the layer leaked.
    ID3D12Device* real;
    // Built with a reference to this object while it is still under construction, which works
    // because the queue's constructor only stores it. Moving the device double afterwards would
    // leave that reference pointing at the old place.
    QueueDouble12 queue;
    ULONG references = 1;

    // What the layer did that Direct3D 12 refuses, and what the doubles were asked that they do
    // not model.
    std::vector<std::string> refusals;
    // Holds bare method names, so a SetMarker noted here may have come from a list or from the
    // queue. A method without a result leaves no other trace, which is why tests must compare this
    // with an empty list.
    std::vector<std::string> unexpectedCalls;

    // The device lost.
    HRESULT removedReason = S_OK;
    // Kept apart from removedReason, since a loss that is not reported leaves that at S_OK while
    // the device already takes nothing. Whether work is taken depends on this flag, not on the
    // reason.
    bool lost = false;
    // Means something only once lost is true. The tests set it exactly when the loss is not
    // reported, so that neither the reason nor the fences give the loss away before the next
    // signal.
    bool fencesStay = false;
    std::vector<std::string> callsAfterLoss; // work given the lost device: executions, signals,
                                             // waits set up, creations
    void lose(HRESULT reason, bool reported, bool stay) {
        // Touches nothing on the real device, which goes on with what its queue already holds. The
        // test therefore waits for that queue to be idle first, so that no copy finishes after the
        // supposed loss.
        lost = true;
        // For example, DXGI_ERROR_DEVICE_RESET with reported false leaves S_OK here, and
        // GetDeviceRemovedReason goes on answering that all is well; DXGI_ERROR_DEVICE_HUNG with
        // reported true is answered as given.
        removedReason = reported ? reason : S_OK;
        fencesStay = stay;
    }
    // The gate for calls that give the device work: true means pass it on to the real object,
    // false means answer as a lost device. Asking is also what notes the call, so ask once for
    // each call; before the loss, takes("Signal") returns true and notes nothing, and after it the
    // name is added and the answer is false.
    bool takes(const char* call) {
        if (lost) {
            callsAfterLoss.push_back(call);
        }
        return !lost;
    }

    // The layer's fences and lists, and how many of them it still holds.
    std::vector<std::unique_ptr<FenceDouble12>> fences;
    // Held through unique_ptr so that a double keeps its address when the vector grows; the layer
    // holds plain pointers to it. An entry also outlives the layer's last Release, until the
    // device double goes.
    std::vector<std::unique_ptr<ListDouble12>> lists;
    // Should be 0 after the session's end, also when the device was lost: giving objects back is
    // not work for the device and is still expected then.
    size_t objectsHeld() const;
    // Goes from the pointer the layer holds to the real object behind it, for calls on the real
    // queue. The overload follows from the pointer's type, a fence or a list.
    ID3D12Fence* unwrap(ID3D12Fence* fence) const;
    ID3D12CommandList* unwrap(ID3D12CommandList* list) const;

    // The calls the backend makes.
    HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                                     void** allocator) override;
    // The list handed back has to be a double, kept in lists, or the copies recorded on it would
    // reach the real list unchecked. The allocator passed in is a real one.
    HRESULT STDMETHODCALLTYPE CreateCommandList(UINT mask, D3D12_COMMAND_LIST_TYPE type,
                                                ID3D12CommandAllocator* allocator,
                                                ID3D12PipelineState* state, REFIID riid,
                                                void** list) override;
    HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap,
                                                      D3D12_HEAP_FLAGS flags,
                                                      const D3D12_RESOURCE_DESC* desc,
                                                      D3D12_RESOURCE_STATES state,
                                                      const D3D12_CLEAR_VALUE* clear, REFIID riid,
                                                      void** resource) override;
    // The fence handed back has to be a double, kept in fences, or it would go on reading the real
    // device's progress after a loss.
    HRESULT STDMETHODCALLTYPE CreateFence(UINT64 initial, D3D12_FENCE_FLAGS flags, REFIID riid,
                                          void** fence) override;
    // Answers from removedReason alone and not from lost, so S_OK here does not prove that the
    // device still takes work. Asking is not noted in callsAfterLoss.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return removedReason; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only counts, as for the queue: reaching 0 frees nothing, and the double can still be asked
    // for its notes afterwards.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Everything else.
    TW_UNMODELLED(HRESULT, GetPrivateData, REFGUID, UINT*, void*)
    TW_UNMODELLED(HRESULT, SetPrivateData, REFGUID, UINT, const void*)
    TW_UNMODELLED(HRESULT, SetPrivateDataInterface, REFGUID, const IUnknown*)
    TW_UNMODELLED(HRESULT, SetName, const WCHAR*)
    TW_UNMODELLED(UINT, GetNodeCount)
    TW_UNMODELLED(HRESULT, CreateCommandQueue, const D3D12_COMMAND_QUEUE_DESC*, REFIID, void**)
    TW_UNMODELLED(HRESULT, CreateGraphicsPipelineState, const D3D12_GRAPHICS_PIPELINE_STATE_DESC*,
                  REFIID, void**)
    TW_UNMODELLED(HRESULT, CreateComputePipelineState, const D3D12_COMPUTE_PIPELINE_STATE_DESC*,
                  REFIID, void**)
    TW_UNMODELLED(HRESULT, CheckFeatureSupport, D3D12_FEATURE, void*, UINT)
    TW_UNMODELLED(HRESULT, CreateDescriptorHeap, const D3D12_DESCRIPTOR_HEAP_DESC*, REFIID, void**)
    TW_UNMODELLED(UINT, GetDescriptorHandleIncrementSize, D3D12_DESCRIPTOR_HEAP_TYPE)
    TW_UNMODELLED(HRESULT, CreateRootSignature, UINT, const void*, SIZE_T, REFIID, void**)
    TW_UNMODELLED(void, CreateConstantBufferView, const D3D12_CONSTANT_BUFFER_VIEW_DESC*,
                  D3D12_CPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, CreateShaderResourceView, ID3D12Resource*,
                  const D3D12_SHADER_RESOURCE_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, CreateUnorderedAccessView, ID3D12Resource*, ID3D12Resource*,
                  const D3D12_UNORDERED_ACCESS_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, CreateRenderTargetView, ID3D12Resource*,
                  const D3D12_RENDER_TARGET_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, CreateDepthStencilView, ID3D12Resource*,
                  const D3D12_DEPTH_STENCIL_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, CreateSampler, const D3D12_SAMPLER_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE)
    TW_UNMODELLED(void, CopyDescriptors, UINT, const D3D12_CPU_DESCRIPTOR_HANDLE*, const UINT*,
                  UINT, const D3D12_CPU_DESCRIPTOR_HANDLE*, const UINT*, D3D12_DESCRIPTOR_HEAP_TYPE)
    TW_UNMODELLED(void, CopyDescriptorsSimple, UINT, const D3D12_CPU_DESCRIPTOR_HANDLE,
                  const D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_DESCRIPTOR_HEAP_TYPE)
    D3D12_RESOURCE_ALLOCATION_INFO* STDMETHODCALLTYPE GetResourceAllocationInfo(
        D3D12_RESOURCE_ALLOCATION_INFO* out, UINT, UINT, const D3D12_RESOURCE_DESC*) override {
        *out = unexpected<D3D12_RESOURCE_ALLOCATION_INFO>("GetResourceAllocationInfo");
        return out;
    }
    // Written out because the macro only returns what unexpected() gives, while this method must
    // fill the caller's aggregate and return its address.
    D3D12_HEAP_PROPERTIES* STDMETHODCALLTYPE GetCustomHeapProperties(D3D12_HEAP_PROPERTIES* out,
                                                                     UINT,
                                                                     D3D12_HEAP_TYPE) override {
        *out = unexpected<D3D12_HEAP_PROPERTIES>("GetCustomHeapProperties");
        return out;
    }
    // With heaps, placed and reserved resources all answering E_NOTIMPL, CreateCommittedResource
    // is the only way for the layer to make a resource on this device.
    TW_UNMODELLED(HRESULT, CreateHeap, const D3D12_HEAP_DESC*, REFIID, void**)
    TW_UNMODELLED(HRESULT, CreatePlacedResource, ID3D12Heap*, UINT64, const D3D12_RESOURCE_DESC*,
                  D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*, REFIID, void**)
    TW_UNMODELLED(HRESULT, CreateReservedResource, const D3D12_RESOURCE_DESC*,
                  D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*, REFIID, void**)
    TW_UNMODELLED(HRESULT, CreateSharedHandle, ID3D12DeviceChild*, const SECURITY_ATTRIBUTES*,
                  DWORD, const WCHAR*, HANDLE*)
    TW_UNMODELLED(HRESULT, OpenSharedHandle, HANDLE, REFIID, void**)
    TW_UNMODELLED(HRESULT, OpenSharedHandleByName, const WCHAR*, DWORD, HANDLE*)
    TW_UNMODELLED(HRESULT, MakeResident, UINT, ID3D12Pageable* const*)
    TW_UNMODELLED(HRESULT, Evict, UINT, ID3D12Pageable* const*)
    TW_UNMODELLED(void, GetCopyableFootprints, const D3D12_RESOURCE_DESC*, UINT, UINT, UINT64,
                  D3D12_PLACED_SUBRESOURCE_FOOTPRINT*, UINT*, UINT64*, UINT64*)
    TW_UNMODELLED(HRESULT, CreateQueryHeap, const D3D12_QUERY_HEAP_DESC*, REFIID, void**)
    TW_UNMODELLED(HRESULT, SetStablePowerState, WINBOOL)
    TW_UNMODELLED(HRESULT, CreateCommandSignature, const D3D12_COMMAND_SIGNATURE_DESC*,
                  ID3D12RootSignature*, REFIID, void**)
    TW_UNMODELLED(void, GetResourceTiling, ID3D12Resource*, UINT*, D3D12_PACKED_MIP_INFO*,
                  D3D12_TILE_SHAPE*, UINT*, UINT, D3D12_SUBRESOURCE_TILING*)
    LUID* STDMETHODCALLTYPE GetAdapterLuid(LUID* out) override {
        *out = unexpected<LUID>("GetAdapterLuid");
        // The LUID handed back is zero and names no adapter, so a test that compares adapters has
        // to ask the real device, as the headset test does.
        return out;
    }
#undef TW_UNMODELLED

    // Public, unlike in the list and the queue, because those two call it from outside so that all
    // notes land in one place. The three cases are chosen at compile time, as a single body could
    // not return E_NOTIMPL, nothing and a struct.
    template <class Result>
    Result unexpected(const char* name) {
        unexpectedCalls.push_back(name);
        if constexpr (std::is_same_v<Result, HRESULT>) {
            // A failure the caller can see, so a layer that checks its results takes its error
            // path, and the test finds the name noted as well.
            return E_NOTIMPL;
        } else if constexpr (!std::is_void_v<Result>) {
            // Zero for numbers, enumerations and structs: GetNodeCount answers 0 nodes, and
            // GetType answers 0, which is D3D12_COMMAND_LIST_TYPE_DIRECT. Such a value can pass
            // for a real answer, so only the note shows that the call was not modelled.
            return Result{};
        }
    }
};

// Stands after DeviceDouble12 because calling a member of device needs the complete type. It stays
// in the header, being a template that each source file using it must be able to instantiate.
template <class Result>
Result ListDouble12::unexpected(const char* name) {
    return device.unexpected<Result>(name);
}

// The queue's notes join the same list as those of the device and its command lists, in the order
// the calls came.
template <class Result>
Result QueueDouble12::unexpected(const char* name) {
    return device.unexpected<Result>(name);
}
