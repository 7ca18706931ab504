// hello_xr includes <D3Dcompiler.h>, which Debian's mingw-w64 spells d3dcompiler.h, and uses two
// helper structs of d3d11.h that mingw-w64 lacks. This header, first on hello_xr's include path,
// stands in for the first and supplies the other two as the Direct3D 11 documentation describes
// them. It belongs to the test build of hello_xr only.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

struct CD3D11_VIEWPORT : public D3D11_VIEWPORT {
    CD3D11_VIEWPORT() = default;
    explicit CD3D11_VIEWPORT(FLOAT topLeftX, FLOAT topLeftY, FLOAT width, FLOAT height,
                             FLOAT minDepth = 0.0f, FLOAT maxDepth = 1.0f) {
        TopLeftX = topLeftX;
        TopLeftY = topLeftY;
        Width = width;
        Height = height;
        MinDepth = minDepth;
        MaxDepth = maxDepth;
    }
};

struct CD3D11_DEPTH_STENCIL_VIEW_DESC : public D3D11_DEPTH_STENCIL_VIEW_DESC {
    CD3D11_DEPTH_STENCIL_VIEW_DESC() = default;
    explicit CD3D11_DEPTH_STENCIL_VIEW_DESC(D3D11_DSV_DIMENSION viewDimension,
                                            DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN,
                                            UINT mipSlice = 0, UINT firstArraySlice = 0,
                                            UINT arraySize = UINT(-1), UINT flags = 0) {
        Format = format;
        ViewDimension = viewDimension;
        Flags = flags;
        switch (viewDimension) {
        case D3D11_DSV_DIMENSION_TEXTURE1D:
            Texture1D.MipSlice = mipSlice;
            break;
        case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
            Texture1DArray = {mipSlice, firstArraySlice, arraySize};
            break;
        case D3D11_DSV_DIMENSION_TEXTURE2D:
            Texture2D.MipSlice = mipSlice;
            break;
        case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
            Texture2DArray = {mipSlice, firstArraySlice, arraySize};
            break;
        case D3D11_DSV_DIMENSION_TEXTURE2DMS:
            break;
        case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY:
            Texture2DMSArray = {firstArraySlice, arraySize};
            break;
        default:
            break;
        }
    }
};
