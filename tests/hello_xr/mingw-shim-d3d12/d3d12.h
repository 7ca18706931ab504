// hello_xr's Direct3D 12 plugin expects two things that mingw-w64 and Wine 8 do not give it. The
// Windows SDK's d3d12.h includes d3d12sdklayers.h, where the plugin finds ID3D12Debug; mingw-w64's
// does not. And the plugin compiles its shaders for shader model 5.1, which Wine 8's D3DCompile
// refuses with E_NOTIMPL and no message (hello_xr then reads the missing message and crashes).
// Its shaders use nothing of 5.1 (no register spaces, no resource arrays), and Direct3D 12 takes
// 5.0 bytecode, so a 5.1 profile that the compiler refuses is compiled as 5.0. This header, first
// on hello_xr's include path, adds both to mingw-w64's d3d12.h. It belongs to the test build of
// hello_xr only.
#pragma once

#include_next <d3d12.h>

#include <d3d12sdklayers.h>
#include <d3dcompiler.h>

#include <cstring>

inline HRESULT compileFor50Where51IsMissing(LPCVOID source, SIZE_T size, LPCSTR name,
                                            const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                            LPCSTR entry, LPCSTR target, UINT flags,
                                            UINT effectFlags, ID3DBlob** code, ID3DBlob** errors) {
    const HRESULT compiled = D3DCompile(source, size, name, defines, include, entry, target, flags,
                                        effectFlags, code, errors);
    if (compiled != E_NOTIMPL || target == nullptr || std::strlen(target) != 6 ||
        std::strcmp(target + 2, "_5_1") != 0) {
        return compiled;
    }
    if (errors != nullptr && *errors != nullptr) {
        (*errors)->Release();
        *errors = nullptr;
    }
    char model50[7];
    std::memcpy(model50, target, sizeof model50);
    model50[5] = '0';
    return D3DCompile(source, size, name, defines, include, entry, model50, flags, effectFlags,
                      code, errors);
}

#define D3DCompile compileFor50Where51IsMissing
