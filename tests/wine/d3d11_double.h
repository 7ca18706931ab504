// A Direct3D 11 device, immediate context and texture on the CPU that behave as real drivers may
// where Wine's do not: a mapped dynamic texture's rows lie RowPitch bytes apart, more than its
// width takes, Map refuses any kind but WRITE_DISCARD on a dynamic texture, and the device can be
// lost. The Windows backend is handed these in place of the device's. A call the double does not
// model does nothing and is noted, so a test sees the backend reach for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/win32.h"

#include <d3d11.h>

// A texture whose texels the test reads and fills directly through bytes. Its calls keep no record
// of their use, unlike those of the context and the device, so a test learns of them through
// references alone.
class TextureDouble : public ID3D11Texture2D {
public:
    // dynamic picks the usage: true gives a texture the CPU may map for writing, false a default
    // one that Map refuses and that is filled by copies or UpdateSubresource.
    TextureDouble(uint32_t width, uint32_t height, bool dynamic);
    // Map and the copies take their sizes and usage from here, so Width and Height must go on
    // matching the size of bytes.
    D3D11_TEXTURE2D_DESC desc{};
    std::vector<uint8_t> bytes; // the texels, rows width * 4 bytes apart
    ULONG references = 1;       // the test owns the double: Release never frees it

    // No other interface is offered: code that asks the texture for one gets the failure and has
    // to go on without it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // A plain increment, not an atomic one: the double is meant to be used from one thread at a
    // time.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching 0 means that every reference was given back, and the object stays readable for the
    // test's checks. One Release too many wraps the unsigned count to its largest value, which
    // texturesHeld counts as still held.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // There is no way back from a texture to its device here. The null is written so that the
    // caller does not read a stale pointer.
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override { *device = nullptr; }
    // Nothing is stored on a texture, so reading private data and setting it both answer with a
    // failure.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        return E_NOTIMPL;
    }
    // Agrees with the ID3D11Texture2D base, so code that checks the dimension before it casts a
    // resource goes the 2D way.
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* type) override {
        *type = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
    void STDMETHODCALLTYPE SetEvictionPriority(UINT) override {}
    // No priority is kept, so this stays 0 whatever SetEvictionPriority was given.
    UINT STDMETHODCALLTYPE GetEvictionPriority() override { return 0; }
    // For a texture made by DeviceDouble this is the description passed to CreateTexture2D; for
    // one the test builds itself, it is the constructor's.
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* out) override { *out = desc; }
};

// The five modelled calls, Map to UpdateSubresource, work at once on the bytes of TextureDouble
// objects, so a test can read a result right after the call, with no flush or wait. The test sets
// the public switches before it runs the backend and reads the lists after it. One texture at a
// time may be mapped.
class ContextDouble : public ID3D11DeviceContext {
public:
    // Read when Map is called and kept in mapPitch, so a change while a texture is mapped takes
    // effect from the next Map. 0 gives tight rows.
    uint32_t rowPadding = 0; // bytes past width * 4 in each row of a map
    // While set, Map fails with E_INVALIDARG and notes the reason in refusedMaps; the copies and
    // UpdateSubresource still work, which leaves a backend another way to go. A lost device is
    // answered for first.
    bool refuseMaps = false; // a device out of memory, say
    // Its device is lost: a map answers DXGI_ERROR_DEVICE_REMOVED, the rest does nothing, and
    // every such call is noted.
    bool lost = false;
    // Names in the order of the calls, from the modelled ones alone: the rest go to
    // unexpectedCalls whether or not the device is lost.
    std::vector<std::string> callsAfterLoss;
    // Holds the names of calls that are not modelled, and a sentence for a modelled call whose
    // arguments the double turns down, such as a copy that runs outside a texture. Empty means
    // that the backend kept to what is modelled.
    std::vector<std::string> unexpectedCalls;
    std::vector<std::string> refusedMaps; // why each refused Map was refused
    // The owner's reference. GetImmediateContext raises the count to 2, and it is back at 1 once
    // the caller has released its own.
    ULONG references = 1;

    // The calls the backend makes.
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource*, UINT, D3D11_MAP, UINT,
                                  D3D11_MAPPED_SUBRESOURCE*) override;
    // Must follow a Map of the same texture: the written rows reach the texture here and not
    // before, so a copy made while it is mapped still reads the former texels.
    void STDMETHODCALLTYPE Unmap(ID3D11Resource*, UINT) override;
    // A null box means the whole source. The depth and both subresource numbers are not looked at,
    // as a texture here has a single level of texels.
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource*, UINT, UINT, UINT, UINT,
                                                 ID3D11Resource*, UINT, const D3D11_BOX*) override;
    // Both textures must have the same width and height; otherwise nothing is copied and the call
    // is noted.
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource*, ID3D11Resource*) override;
    // Fills the whole texture from rows that lie the given pitch apart. A box is not modelled: the
    // call is noted and the texture left as it was.
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource*, UINT, const D3D11_BOX*, const void*,
                                             UINT, UINT) override;
    // Newer context interfaces are refused, so a caller is held to the calls of
    // ID3D11DeviceContext. The question itself is not noted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Counts down and frees nothing: the context is a member of a DeviceDouble or of a test, and
    // goes with it.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Everything else.
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override {
        // The out pointer is cleared as well as the call noted, so a caller that goes on
        // regardless finds null and not a leftover value.
        unexpected("GetDevice");
        *device = nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override {
        // E_NOTIMPL is a failure code, so a caller that checks the result does not take its buffer
        // as filled.
        unexpected("GetPrivateData");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
        unexpected("SetPrivateData");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        unexpected("SetPrivateDataInterface");
        return E_NOTIMPL;
    }
    // The interface's methods are pure virtual, so each needs a body here or the class could not
    // be instantiated. override makes the compiler reject a signature that differs from the
    // header's.
    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {
        unexpected("VSSetConstantBuffers");
    }
    // Calls that return nothing cannot report a failure, so the entry in the list is the one sign
    // that they were made.
    void STDMETHODCALLTYPE PSSetShaderResources(UINT, UINT,
                                                ID3D11ShaderResourceView* const*) override {
        unexpected("PSSetShaderResources");
    }
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader*, ID3D11ClassInstance* const*,
                                       UINT) override {
        unexpected("PSSetShader");
    }
    void STDMETHODCALLTYPE PSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {
        unexpected("PSSetSamplers");
    }
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader*, ID3D11ClassInstance* const*,
                                       UINT) override {
        unexpected("VSSetShader");
    }
    // A draw writes no texels: a picture that a backend tried to render would be missing from the
    // target as well as named in the list.
    void STDMETHODCALLTYPE DrawIndexed(UINT, UINT, INT) override { unexpected("DrawIndexed"); }
    void STDMETHODCALLTYPE Draw(UINT, UINT) override { unexpected("Draw"); }
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {
        unexpected("PSSetConstantBuffers");
    }
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout*) override {
        unexpected("IASetInputLayout");
    }
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT, UINT, ID3D11Buffer* const*, const UINT*,
                                              const UINT*) override {
        unexpected("IASetVertexBuffers");
    }
    // No binding is remembered by any of the setters, so a later getter cannot give it back.
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT, UINT) override {
        unexpected("IASetIndexBuffer");
    }
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT, UINT, UINT, INT, UINT) override {
        unexpected("DrawIndexedInstanced");
    }
    void STDMETHODCALLTYPE DrawInstanced(UINT, UINT, UINT, UINT) override {
        unexpected("DrawInstanced");
    }
    void STDMETHODCALLTYPE GSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {
        unexpected("GSSetConstantBuffers");
    }
    void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader*, ID3D11ClassInstance* const*,
                                       UINT) override {
        unexpected("GSSetShader");
    }
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY) override {
        unexpected("IASetPrimitiveTopology");
    }
    void STDMETHODCALLTYPE VSSetShaderResources(UINT, UINT,
                                                ID3D11ShaderResourceView* const*) override {
        unexpected("VSSetShaderResources");
    }
    void STDMETHODCALLTYPE VSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {
        unexpected("VSSetSamplers");
    }
    // No query object comes from DeviceDouble either, as its CreateQuery fails, so a backend that
    // checks that result does not get as far as this pair.
    void STDMETHODCALLTYPE Begin(ID3D11Asynchronous*) override { unexpected("Begin"); }
    void STDMETHODCALLTYPE End(ID3D11Asynchronous*) override { unexpected("End"); }
    // E_NOTIMPL is neither S_OK nor S_FALSE, so a loop that polls while the data is still pending
    // ends here instead of spinning.
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous*, void*, UINT, UINT) override {
        unexpected("GetData");
        return E_NOTIMPL;
    }
    // WINBOOL is how the MinGW headers spell BOOL in these signatures.
    void STDMETHODCALLTYPE SetPredication(ID3D11Predicate*, WINBOOL) override {
        unexpected("SetPredication");
    }
    void STDMETHODCALLTYPE GSSetShaderResources(UINT, UINT,
                                                ID3D11ShaderResourceView* const*) override {
        unexpected("GSSetShaderResources");
    }
    void STDMETHODCALLTYPE GSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {
        unexpected("GSSetSamplers");
    }
    // No target is bound, so the only ways to change a texture's texels through this context are
    // Unmap and the copy and update calls.
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT, ID3D11RenderTargetView* const*,
                                              ID3D11DepthStencilView*) override {
        unexpected("OMSetRenderTargets");
    }
    void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(
        UINT, ID3D11RenderTargetView* const*, ID3D11DepthStencilView*, UINT, UINT,
        ID3D11UnorderedAccessView* const*, const UINT*) override {
        unexpected("OMSetRenderTargetsAndUnorderedAccessViews");
    }
    // The array parameter is a pointer to the compiler, which is why this matches the interface's
    // blend factor.
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState*, const FLOAT[4], UINT) override {
        unexpected("OMSetBlendState");
    }
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState*, UINT) override {
        unexpected("OMSetDepthStencilState");
    }
    void STDMETHODCALLTYPE SOSetTargets(UINT, ID3D11Buffer* const*, const UINT*) override {
        unexpected("SOSetTargets");
    }
    void STDMETHODCALLTYPE DrawAuto() override { unexpected("DrawAuto"); }
    void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(ID3D11Buffer*, UINT) override {
        unexpected("DrawIndexedInstancedIndirect");
    }
    void STDMETHODCALLTYPE DrawInstancedIndirect(ID3D11Buffer*, UINT) override {
        unexpected("DrawInstancedIndirect");
    }
    // Compute work is noted and not run, like the draws.
    void STDMETHODCALLTYPE Dispatch(UINT, UINT, UINT) override { unexpected("Dispatch"); }
    void STDMETHODCALLTYPE DispatchIndirect(ID3D11Buffer*, UINT) override {
        unexpected("DispatchIndirect");
    }
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState*) override { unexpected("RSSetState"); }
    void STDMETHODCALLTYPE RSSetViewports(UINT, const D3D11_VIEWPORT*) override {
        unexpected("RSSetViewports");
    }
    void STDMETHODCALLTYPE RSSetScissorRects(UINT, const D3D11_RECT*) override {
        unexpected("RSSetScissorRects");
    }
    void STDMETHODCALLTYPE CopyStructureCount(ID3D11Buffer*, UINT,
                                              ID3D11UnorderedAccessView*) override {
        unexpected("CopyStructureCount");
    }
    // Nothing is cleared: the target keeps its earlier bytes, so a test that filled it with a
    // marker value still finds the marker.
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView*, const FLOAT[4]) override {
        unexpected("ClearRenderTargetView");
    }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView*,
                                                        const UINT[4]) override {
        unexpected("ClearUnorderedAccessViewUint");
    }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView*,
                                                         const FLOAT[4]) override {
        unexpected("ClearUnorderedAccessViewFloat");
    }
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView*, UINT, FLOAT,
                                                 UINT8) override {
        unexpected("ClearDepthStencilView");
    }
    // bytes has room for one level, so there would be nowhere to put smaller ones.
    void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView*) override {
        unexpected("GenerateMips");
    }
    void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource*, FLOAT) override {
        unexpected("SetResourceMinLOD");
    }
    // 0 is the clamp that leaves every level in reach, which is also the state of a resource on
    // which none was set.
    FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource*) override {
        unexpected("GetResourceMinLOD");
        return 0;
    }
    // Not treated as a copy, although both textures hold one sample a texel: the destination stays
    // as it was.
    void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource*, UINT, ID3D11Resource*, UINT,
                                              DXGI_FORMAT) override {
        unexpected("ResolveSubresource");
    }
    // There is no list to run: FinishCommandList below hands none out, and the device's
    // CreateDeferredContext fails.
    void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList*, WINBOOL) override {
        unexpected("ExecuteCommandList");
    }
    // The tessellation stages, hull here and domain below, follow the same rule as the others:
    // note the name, keep nothing.
    void STDMETHODCALLTYPE HSSetShaderResources(UINT, UINT,
                                                ID3D11ShaderResourceView* const*) override {
        unexpected("HSSetShaderResources");
    }
    void STDMETHODCALLTYPE HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*,
                                       UINT) override {
        unexpected("HSSetShader");
    }
    void STDMETHODCALLTYPE HSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {
        unexpected("HSSetSamplers");
    }
    void STDMETHODCALLTYPE HSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {
        unexpected("HSSetConstantBuffers");
    }
    void STDMETHODCALLTYPE DSSetShaderResources(UINT, UINT,
                                                ID3D11ShaderResourceView* const*) override {
        unexpected("DSSetShaderResources");
    }
    void STDMETHODCALLTYPE DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*,
                                       UINT) override {
        unexpected("DSSetShader");
    }
    void STDMETHODCALLTYPE DSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {
        unexpected("DSSetSamplers");
    }
    void STDMETHODCALLTYPE DSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {
        unexpected("DSSetConstantBuffers");
    }
    // A view given here is neither kept nor given a reference, so the caller's counts do not
    // change.
    void STDMETHODCALLTYPE CSSetShaderResources(UINT, UINT,
                                                ID3D11ShaderResourceView* const*) override {
        unexpected("CSSetShaderResources");
    }
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT, UINT, ID3D11UnorderedAccessView* const*,
                                                     const UINT*) override {
        unexpected("CSSetUnorderedAccessViews");
    }
    void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*,
                                       UINT) override {
        unexpected("CSSetShader");
    }
    void STDMETHODCALLTYPE CSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {
        unexpected("CSSetSamplers");
    }
    void STDMETHODCALLTYPE CSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {
        unexpected("CSSetConstantBuffers");
    }
    // The getters from here to CSGetConstantBuffers write nothing to their outputs: a caller that
    // did not clear its variables beforehand still has its old values in them. This matters to
    // code that saves the pipeline's state and restores it later.
    void STDMETHODCALLTYPE VSGetConstantBuffers(UINT, UINT, ID3D11Buffer**) override {
        unexpected("VSGetConstantBuffers");
    }
    void STDMETHODCALLTYPE PSGetShaderResources(UINT, UINT, ID3D11ShaderResourceView**) override {
        unexpected("PSGetShaderResources");
    }
    void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader**, ID3D11ClassInstance**, UINT*) override {
        unexpected("PSGetShader");
    }
    void STDMETHODCALLTYPE PSGetSamplers(UINT, UINT, ID3D11SamplerState**) override {
        unexpected("PSGetSamplers");
    }
    void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader**, ID3D11ClassInstance**,
                                       UINT*) override {
        unexpected("VSGetShader");
    }
    void STDMETHODCALLTYPE PSGetConstantBuffers(UINT, UINT, ID3D11Buffer**) override {
        unexpected("PSGetConstantBuffers");
    }
    void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout**) override {
        unexpected("IAGetInputLayout");
    }
    void STDMETHODCALLTYPE IAGetVertexBuffers(UINT, UINT, ID3D11Buffer**, UINT*, UINT*) override {
        unexpected("IAGetVertexBuffers");
    }
    void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer**, DXGI_FORMAT*, UINT*) override {
        unexpected("IAGetIndexBuffer");
    }
    void STDMETHODCALLTYPE GSGetConstantBuffers(UINT, UINT, ID3D11Buffer**) override {
        unexpected("GSGetConstantBuffers");
    }
    void STDMETHODCALLTYPE GSGetShader(ID3D11GeometryShader**, ID3D11ClassInstance**,
                                       UINT*) override {
        unexpected("GSGetShader");
    }
    void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY*) override {
        unexpected("IAGetPrimitiveTopology");
    }
    void STDMETHODCALLTYPE VSGetShaderResources(UINT, UINT, ID3D11ShaderResourceView**) override {
        unexpected("VSGetShaderResources");
    }
    void STDMETHODCALLTYPE VSGetSamplers(UINT, UINT, ID3D11SamplerState**) override {
        unexpected("VSGetSamplers");
    }
    // Both outputs stay as the caller left them, the predicate as well as its value.
    void STDMETHODCALLTYPE GetPredication(ID3D11Predicate**, WINBOOL*) override {
        unexpected("GetPredication");
    }
    void STDMETHODCALLTYPE GSGetShaderResources(UINT, UINT, ID3D11ShaderResourceView**) override {
        unexpected("GSGetShaderResources");
    }
    void STDMETHODCALLTYPE GSGetSamplers(UINT, UINT, ID3D11SamplerState**) override {
        unexpected("GSGetSamplers");
    }
    // Direct3D adds a reference to each view it hands out; here none is handed out, so there is
    // nothing to release.
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT, ID3D11RenderTargetView**,
                                              ID3D11DepthStencilView**) override {
        unexpected("OMGetRenderTargets");
    }
    void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(
        UINT, ID3D11RenderTargetView**, ID3D11DepthStencilView**, UINT, UINT,
        ID3D11UnorderedAccessView**) override {
        unexpected("OMGetRenderTargetsAndUnorderedAccessViews");
    }
    void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState**, FLOAT[4], UINT*) override {
        unexpected("OMGetBlendState");
    }
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState**, UINT*) override {
        unexpected("OMGetDepthStencilState");
    }
    void STDMETHODCALLTYPE SOGetTargets(UINT, ID3D11Buffer**) override {
        unexpected("SOGetTargets");
    }
    void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState**) override {
        unexpected("RSGetState");
    }
    // The count is both input and output in Direct3D. It keeps the caller's number here, so that
    // number says nothing about viewports that are set.
    void STDMETHODCALLTYPE RSGetViewports(UINT*, D3D11_VIEWPORT*) override {
        unexpected("RSGetViewports");
    }
    void STDMETHODCALLTYPE RSGetScissorRects(UINT*, D3D11_RECT*) override {
        unexpected("RSGetScissorRects");
    }
    void STDMETHODCALLTYPE HSGetShaderResources(UINT, UINT, ID3D11ShaderResourceView**) override {
        unexpected("HSGetShaderResources");
    }
    void STDMETHODCALLTYPE HSGetShader(ID3D11HullShader**, ID3D11ClassInstance**, UINT*) override {
        unexpected("HSGetShader");
    }
    void STDMETHODCALLTYPE HSGetSamplers(UINT, UINT, ID3D11SamplerState**) override {
        unexpected("HSGetSamplers");
    }
    void STDMETHODCALLTYPE HSGetConstantBuffers(UINT, UINT, ID3D11Buffer**) override {
        unexpected("HSGetConstantBuffers");
    }
    void STDMETHODCALLTYPE DSGetShaderResources(UINT, UINT, ID3D11ShaderResourceView**) override {
        unexpected("DSGetShaderResources");
    }
    void STDMETHODCALLTYPE DSGetShader(ID3D11DomainShader**, ID3D11ClassInstance**,
                                       UINT*) override {
        unexpected("DSGetShader");
    }
    void STDMETHODCALLTYPE DSGetSamplers(UINT, UINT, ID3D11SamplerState**) override {
        unexpected("DSGetSamplers");
    }
    void STDMETHODCALLTYPE DSGetConstantBuffers(UINT, UINT, ID3D11Buffer**) override {
        unexpected("DSGetConstantBuffers");
    }
    void STDMETHODCALLTYPE CSGetShaderResources(UINT, UINT, ID3D11ShaderResourceView**) override {
        unexpected("CSGetShaderResources");
    }
    void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT, UINT,
                                                     ID3D11UnorderedAccessView**) override {
        unexpected("CSGetUnorderedAccessViews");
    }
    void STDMETHODCALLTYPE CSGetShader(ID3D11ComputeShader**, ID3D11ClassInstance**,
                                       UINT*) override {
        unexpected("CSGetShader");
    }
    void STDMETHODCALLTYPE CSGetSamplers(UINT, UINT, ID3D11SamplerState**) override {
        unexpected("CSGetSamplers");
    }
    void STDMETHODCALLTYPE CSGetConstantBuffers(UINT, UINT, ID3D11Buffer**) override {
        unexpected("CSGetConstantBuffers");
    }
    // Resets none of the double's own state: a mapped texture stays mapped, and the switches and
    // lists stay as they are.
    void STDMETHODCALLTYPE ClearState() override { unexpected("ClearState"); }
    // Noted although it would change nothing, since the copies are finished by the time they
    // return.
    void STDMETHODCALLTYPE Flush() override { unexpected("Flush"); }
    D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override {
        // The answer is a usable one, as GetImmediateContext hands this context out, but the
        // question still counts as unexpected and fails a test that wants the list empty.
        unexpected("GetType");
        return D3D11_DEVICE_CONTEXT_IMMEDIATE;
    }
    UINT STDMETHODCALLTYPE GetContextFlags() override {
        unexpected("GetContextFlags");
        return 0;
    }
    // The list pointer is not written, so the failure code is all that a caller has to go by.
    HRESULT STDMETHODCALLTYPE FinishCommandList(WINBOOL, ID3D11CommandList**) override {
        unexpected("FinishCommandList");
        return E_NOTIMPL;
    }

private:
    // The text is copied into the list and the context's state does not change, so the call that
    // noted it can simply return.
    void unexpected(const char* name) { unexpectedCalls.push_back(name); }
    // The gate of the modelled calls, which ask it before anything else. It must stay first in
    // them: that is what keeps a lost device from touching a texture or reading an argument. After
    // a loss, one Map leaves {"Map"} in callsAfterLoss and gets false.
    bool takes(const char* call) {
        if (lost) {
            callsAfterLoss.push_back(call);
        }
        return !lost;
    }
    // Set from a successful Map until Unmap, or until an Unmap after the loss. It is a plain
    // pointer that adds no reference, so the texture must outlive its map.
    TextureDouble* mapped = nullptr;
    // What the caller writes to while a texture is mapped. It is refilled by the next successful
    // Map, which may also move it, so a pointer from an earlier map must not be used again.
    std::vector<uint8_t> mapMemory;
    // The row distance told to the caller as RowPitch. Unmap has to read with the same value, so
    // it is kept here and not worked out again from rowPadding.
    uint32_t mapPitch = 0;
};

// The device whose immediate context is `context`. Its textures live as long as it does; the
// caller of CreateTexture2D holds the one reference. Lost, GetDeviceRemovedReason names why.
class DeviceDouble : public ID3D11Device {
public:
    // Held by value, so its address is fixed for the device's whole life and a pointer given out
    // by GetImmediateContext must not be used after the device is gone.
    ContextDouble context;
    // S_OK stands for a working device. A test can set context.lost alone to have Map report the
    // loss while this still says S_OK, as when a driver's map fails first.
    HRESULT removedReason = S_OK;
    // Each texture has its own allocation, so the pointers handed out stay good when the vector
    // grows. Released textures stay in it too, which lets a test count references after the
    // session's end.
    std::vector<std::unique_ptr<TextureDouble>> made;
    // Separate from the context's list of the same name: a test has to check both.
    std::vector<std::string> unexpectedCalls;
    ULONG references = 1;

    // Loses both halves at once: the device makes no more textures and the context stops taking
    // calls. The reason should be a failure code such as DXGI_ERROR_DEVICE_HUNG, since S_OK would
    // leave CreateTexture2D working. Textures made earlier keep their texels and references.
    void lose(HRESULT reason) {
        removedReason = reason;
        context.lost = true;
    }
    // The textures made whose reference their caller still holds.
    size_t texturesHeld() const;

    // The calls the backend makes.
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* initial,
                                              ID3D11Texture2D** out) override;
    // Reports the field as it stands and takes no account of context.lost.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return removedReason; }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** out) override {
        // The caller receives a reference of its own, as Direct3D gives one, and must release it.
        // Without this the caller's Release would bring the count from 1 to 0.
        context.AddRef();
        *out = &context;
    }
    // Code that looks for the DXGI device behind this one gets a failure, with nothing noted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // The count may reach 0 without the device going away; the scope that declared it ends its
    // life.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Everything else.
#define TW_UNMODELLED(name, ...)                                                                   \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                         \
        unexpectedCalls.push_back(#name);                                                          \
        return E_NOTIMPL;                                                                          \
    }
    // The macro fits the methods that return an HRESULT. Its first argument becomes both the
    // method's name and, through #name, the text in the list; the others are the parameter types,
    // commas included. Outputs are left unwritten, so a caller has to go by E_NOTIMPL.
    // CreateTexture2D and GetDeviceRemovedReason have bodies of their own and must not be listed
    // here.
    TW_UNMODELLED(CreateBuffer, const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*,
                  ID3D11Buffer**)
    TW_UNMODELLED(CreateTexture1D, const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                  ID3D11Texture1D**)
    TW_UNMODELLED(CreateTexture3D, const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                  ID3D11Texture3D**)
    TW_UNMODELLED(CreateShaderResourceView, ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                  ID3D11ShaderResourceView**)
    TW_UNMODELLED(CreateUnorderedAccessView, ID3D11Resource*,
                  const D3D11_UNORDERED_ACCESS_VIEW_DESC*, ID3D11UnorderedAccessView**)
    TW_UNMODELLED(CreateRenderTargetView, ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                  ID3D11RenderTargetView**)
    TW_UNMODELLED(CreateDepthStencilView, ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                  ID3D11DepthStencilView**)
    TW_UNMODELLED(CreateInputLayout, const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                  ID3D11InputLayout**)
    TW_UNMODELLED(CreateVertexShader, const void*, SIZE_T, ID3D11ClassLinkage*,
                  ID3D11VertexShader**)
    TW_UNMODELLED(CreateGeometryShader, const void*, SIZE_T, ID3D11ClassLinkage*,
                  ID3D11GeometryShader**)
    TW_UNMODELLED(CreateGeometryShaderWithStreamOutput, const void*, SIZE_T,
                  const D3D11_SO_DECLARATION_ENTRY*, UINT, const UINT*, UINT, UINT,
                  ID3D11ClassLinkage*, ID3D11GeometryShader**)
    TW_UNMODELLED(CreatePixelShader, const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader**)
    TW_UNMODELLED(CreateHullShader, const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11HullShader**)
    TW_UNMODELLED(CreateDomainShader, const void*, SIZE_T, ID3D11ClassLinkage*,
                  ID3D11DomainShader**)
    TW_UNMODELLED(CreateComputeShader, const void*, SIZE_T, ID3D11ClassLinkage*,
                  ID3D11ComputeShader**)
    TW_UNMODELLED(CreateClassLinkage, ID3D11ClassLinkage**)
    TW_UNMODELLED(CreateBlendState, const D3D11_BLEND_DESC*, ID3D11BlendState**)
    TW_UNMODELLED(CreateDepthStencilState, const D3D11_DEPTH_STENCIL_DESC*,
                  ID3D11DepthStencilState**)
    TW_UNMODELLED(CreateRasterizerState, const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**)
    TW_UNMODELLED(CreateSamplerState, const D3D11_SAMPLER_DESC*, ID3D11SamplerState**)
    TW_UNMODELLED(CreateQuery, const D3D11_QUERY_DESC*, ID3D11Query**)
    TW_UNMODELLED(CreatePredicate, const D3D11_QUERY_DESC*, ID3D11Predicate**)
    TW_UNMODELLED(CreateCounter, const D3D11_COUNTER_DESC*, ID3D11Counter**)
    TW_UNMODELLED(CreateDeferredContext, UINT, ID3D11DeviceContext**)
    TW_UNMODELLED(OpenSharedResource, HANDLE, REFIID, void**)
    TW_UNMODELLED(CheckFormatSupport, DXGI_FORMAT, UINT*)
    TW_UNMODELLED(CheckMultisampleQualityLevels, DXGI_FORMAT, UINT, UINT*)
    TW_UNMODELLED(CheckCounter, const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*,
                  LPSTR, UINT*, LPSTR, UINT*)
    TW_UNMODELLED(CheckFeatureSupport, D3D11_FEATURE, void*, UINT)
    TW_UNMODELLED(GetPrivateData, REFGUID, UINT*, void*)
    TW_UNMODELLED(SetPrivateData, REFGUID, UINT, const void*)
    TW_UNMODELLED(SetPrivateDataInterface, REFGUID, const IUnknown*)
    TW_UNMODELLED(SetExceptionMode, UINT)
#undef TW_UNMODELLED
    void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO*) override {
        // Written out because it returns nothing, where the macro returns an HRESULT; the three
        // after it return values of other types. The caller's structure is not filled in.
        unexpectedCalls.push_back("CheckCounterInfo");
    }
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override {
        // Level 11_0 lets a caller carry on as on ordinary hardware, while the entry still shows
        // that it asked.
        unexpectedCalls.push_back("GetFeatureLevel");
        return D3D_FEATURE_LEVEL_11_0;
    }
    UINT STDMETHODCALLTYPE GetCreationFlags() override {
        // 0 means that no creation flag was given, neither the debug layer nor single-threaded
        // use.
        unexpectedCalls.push_back("GetCreationFlags");
        return 0;
    }
    UINT STDMETHODCALLTYPE GetExceptionMode() override {
        // 0 is the mode in which the device raises no exceptions, which fits SetExceptionMode
        // above: it fails and stores nothing.
        unexpectedCalls.push_back("GetExceptionMode");
        return 0;
    }
};
