// Debian's mingw-w64 d3d12.h predates what the conformance suite's copy of d3dx12.h and its glTF
// code take from the Windows SDK's: the depth range's bounds, the layout of a subresource in
// memory and the filter encoder; nor does it bring the debug layer's interfaces along, as the
// SDK's does. This header, on the suite's include path, adds them as Direct3D 12's documentation
// gives them. It belongs to the test build only.
#pragma once

#include_next <d3d12.h>
#include <d3d12sdklayers.h>

#ifndef D3D12_MIN_DEPTH
#define D3D12_MIN_DEPTH (0.0f)
#endif
#ifndef D3D12_MAX_DEPTH
#define D3D12_MAX_DEPTH (1.0f)
#endif

#ifndef D3D12_ENCODE_BASIC_FILTER
// The inverse of mingw's D3D12_DECODE_*_FILTER, with the same shifts and masks.
#define D3D12_ENCODE_BASIC_FILTER(min, mag, mip, reduction)                                        \
    ((D3D12_FILTER)((((min)&D3D12_FILTER_TYPE_MASK) << D3D12_MIN_FILTER_SHIFT) |                   \
                    (((mag)&D3D12_FILTER_TYPE_MASK) << D3D12_MAG_FILTER_SHIFT) |                   \
                    (((mip)&D3D12_FILTER_TYPE_MASK) << D3D12_MIP_FILTER_SHIFT) |                   \
                    (((reduction)&D3D12_FILTER_REDUCTION_TYPE_MASK)                                \
                     << D3D12_FILTER_REDUCTION_TYPE_SHIFT)))
#endif

#ifndef D3D12_SUBRESOURCE_INFO_DEFINED
#define D3D12_SUBRESOURCE_INFO_DEFINED
typedef struct D3D12_SUBRESOURCE_INFO {
    UINT64 Offset;
    UINT RowPitch;
    UINT DepthPitch;
} D3D12_SUBRESOURCE_INFO;
#endif
