#!/usr/bin/env bash
# Builds Khronos' hello_xr (the OpenXR SDK's sample application) for Windows with mingw-w64, in
# the build tree, from the SDK source and DirectXMath in ../shared/third_party: its Direct3D 11
# and Direct3D 12 plugins and the Win32 platform, linked against the 1.1.61 loader that
# build-loaders.sh built. Skipped, with one line, when a source is absent; built once and again
# only when the sources, the shims, the patch or this script change, and kept in the cache outside
# the clone as well (scripts/third-party-cache.sh).
#   tests/hello_xr/build-hello-xr.sh [OUT_DIR] [LOADERS_DIR]    (build/hello_xr, build/loaders)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
out=${1:-$project/build/hello_xr}
loaders=${2:-$project/build/loaders}
third_party=${TW_THIRD_PARTY:-$project/../shared/third_party}
sdk="$third_party/OpenXR-SDK-Source-1.1.61.tar.xz"
math="$third_party/DirectXMath-jun2026.tar.xz"
import_library="$loaders/1.1.61/libopenxr_loader.dll.a"
source "$project/scripts/third-party-cache.sh"

for source in "$sdk" "$math" "$import_library"; do
    if [ ! -f "$source" ]; then
        rm -rf "$out"
        echo "hello_xr: skipped, $source is not on this machine"
        exit 0
    fi
done
patch="$here/hello_xr-1.1.61-d3d12-buffer-lifetime.patch"
key=$(cat "$sdk" "$math" "$0" "$here"/mingw-shim/* "$here"/mingw-shim-d3d12/* "$patch" |
    sha256sum | cut -d' ' -f1)

build() {
    rm -rf "$out"
    work="$out/work"
    mkdir -p "$work/include/openxr" "$work/obj"
    tar xf "$sdk" -C "$work"
    tar xf "$math" -C "$work"
    source_root="$work/OpenXR-SDK-Source-1.1.61"
    # The Direct3D 12 plugin releases its model constant buffer when the cube count grows, while
    # the device may still read it; vkd3d frees it at once and lavapipe then reads freed memory.
    patch -s -d "$source_root" -p1 <"$patch"
    math_root=$(dirname "$(find "$work" -name DirectXMath.h -path '*Inc*' | head -1)")
    log="$out/build.log"

    # The SDK's headers are generated from its registry, as its own build does.
    generator=$(find "$source_root" -name genxr.py -path '*/scripts/*' | head -1)
    registry=$(find "$source_root" -name xr.xml -path '*/registry/*' | head -1)
    for header in $(grep -E '^[a-z_]+\.h$' "$source_root/include/generated_header_list.txt"); do
        PYTHONPATH="$(dirname "$generator"):$source_root/src/scripts" \
            python3 "$generator" -registry "$registry" -o "$work/include/openxr" \
            "$header" >>"$log" 2>&1
    done
    cp "$source_root/include/openxr/openxr_platform_defines.h" "$work/include/openxr/"

    # The shims come first: they stand in for <D3Dcompiler.h> and <d3d12.h>. Not our code, so its
    # warnings are not ours to fix.
    hello="$source_root/src/tests/hello_xr"
    flags=(-std=c++17 -O2 -w -DXR_USE_PLATFORM_WIN32 -DXR_USE_GRAPHICS_API_D3D11
        -DXR_USE_GRAPHICS_API_D3D12 -DWINAPI_PARTITION_SYSTEM=0 -DNOMINMAX -DUNICODE -D_UNICODE
        -I"$here/mingw-shim" -I"$here/mingw-shim-d3d12" -I"$work/include"
        -I"$source_root/src/common" -I"$source_root/src" -I"$source_root/src/external/span-lite/include"
        -I"$math_root" -I"$hello")
    printf '%s\n' main openxr_program logger graphicsplugin_factory platformplugin_factory \
        graphicsplugin_d3d11 graphicsplugin_d3d12 d3d12_utils d3d_common platformplugin_win32 \
        swapchain_image_data |
        xargs -P "$(nproc)" -I{} x86_64-w64-mingw32-g++-posix "${flags[@]}" -c "$hello/{}.cpp" \
            -o "$work/obj/{}.o" >>"$log" 2>&1 || {
        grep -E "error" "$log" | head -20 >&2
        return 1
    }
    x86_64-w64-mingw32-g++-posix -static -s -o "$out/hello_xr.exe" "$work"/obj/*.o "$import_library" \
        -ld3d11 -ld3d12 -ldxgi -ld3dcompiler -lole32 >>"$log" 2>&1 || {
        tail -20 "$log" >&2
        return 1
    }
    rm -rf "$work"
}

tw_cache_build hello_xr "$key" "$out" build
