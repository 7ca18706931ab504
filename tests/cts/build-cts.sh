#!/usr/bin/env bash
# Builds Khronos' OpenXR conformance suite (conformance_cli, its conformance_test library and the
# runtime conformance layer) for Windows with mingw-w64, with its Direct3D 11 and 12 plugins, in
# the build tree, from the CTS source and DirectXMath in ../shared/third_party. What mingw lacks
# comes from the patch and the shims here; the glTF PBR shaders, which only interactive cases
# draw, from a stand-in compiled under Wine; the assets that the archive holds as Git LFS
# pointers from placeholders. The Direct3D 12 plugin compiles its own shader when it starts, with
# Wine's compiler, at shader model 5.0 (the patch), since Wine has no 5.1.
# Skipped, with one line, when a source is absent; built once and again only when an input
# changes, and kept in the cache outside the clone as well (scripts/third-party-cache.sh).
#   tests/cts/build-cts.sh [OUT_DIR]        (build/cts by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
out=${1:-$project/build/cts}
mkdir -p "$out"
out=$(cd "$out" && pwd)
third_party=${TW_THIRD_PARTY:-$project/../shared/third_party}
cts="$third_party/OpenXR-CTS-1.1.41.0.tar.xz"
math="$third_party/DirectXMath-jun2026.tar.xz"
shims=("$here"/mingw-shim/* "$project"/tests/hello_xr/mingw-shim/*)
source "$project/scripts/third-party-cache.sh"

for source in "$cts" "$math"; do
    if [ ! -f "$source" ]; then
        rm -rf "$out"
        echo "openxr-cts: skipped, $source is not on this machine"
        exit 0
    fi
done
key=$(cat "$cts" "$math" "$0" "$here"/openxr-cts-1.1.41-mingw.patch "$here"/lfs-placeholders.py \
    "$here"/fxc/* "${shims[@]}" "$project/cmake/mingw-w64.cmake" | sha256sum | cut -d' ' -f1)

build() {
    rm -rf "$out"
    local work="$out/work" log="$out/build.log"
    mkdir -p "$work"
    {
        tar xf "$cts" -C "$work" &&
            tar xf "$math" -C "$work" &&
            patch -d "$work/OpenXR-CTS-1.1.41.0" -p1 <"$here/openxr-cts-1.1.41-mingw.patch" &&
            python3 "$here/lfs-placeholders.py" "$work/OpenXR-CTS-1.1.41.0"
    } >"$log" 2>&1 || {
        tail -20 "$log" >&2
        return 1
    }
    local math_root
    math_root=$(dirname "$(find "$work" -name DirectXMath.h -path '*Inc*' | head -1)")

    # The stand-in for fxc runs this under a Wine prefix of the build's own.
    local hlsl_header="$work/hlsl-header.exe"
    local wine_env=(TW_HLSL_HEADER="$hlsl_header" WINEPREFIX="$work/wine" HOME="$work/home"
        WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
    mkdir -p "$work/home"
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -static -s -o "$hlsl_header" \
        "$here/fxc/hlsl-header.cpp" -ld3dcompiler >>"$log" 2>&1 || {
        tail -20 "$log" >&2
        return 1
    }

    # The shims come first: they stand in for headers that mingw spells differently. Not our
    # code, so its warnings are not ours to fix. mingw's D3D11_ENCODE_BASIC_FILTER takes a
    # comparison flag where the suite passes the standard reduction type, 0 in both. -O1 rather
    # than -O3, as for the loaders: what a case takes is the runtime's and Wine's time, not the
    # suite's own, and the build is a fresh machine's longest.
    local flags="-DWINAPI_PARTITION_SYSTEM=0 -DD3D11_FILTER_REDUCTION_TYPE_STANDARD=0 -w"
    flags+=" -I$here/mingw-shim -I$project/tests/hello_xr/mingw-shim -I$math_root"
    cmake -S "$work/OpenXR-CTS-1.1.41.0" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static \
        -DDYNAMIC_LOADER=ON -DBUILD_API_LAYERS=OFF -DBUILD_TESTS=OFF \
        -DBUILD_WITH_SYSTEM_JSONCPP=OFF -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Vulkan=ON -DCMAKE_DISABLE_FIND_PACKAGE_JsonCpp=ON \
        -DFXC_EXECUTABLE="$here/fxc/fxc" -DPython3_EXECUTABLE=/usr/bin/python3 >>"$log" 2>&1 &&
        env "${wine_env[@]}" cmake --build "$work/build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
            --target conformance_cli XrApiLayer_runtime_conformance >>"$log" 2>&1 || {
        grep -E "error|Error|FAILED" -A3 "$log" | head -40 >&2
        return 1
    }
    env "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true
    env "${wine_env[@]}" wineserver -w >/dev/null 2>&1 || true

    # What conformance_cli runs with: the program, its library, the layer with its manifest and
    # the assets the build copied beside them. The loader is the test's to choose.
    local cli_dir
    cli_dir=$(dirname "$(find "$work/build" -name conformance_cli.exe | head -1)")
    mkdir -p "$out/bin"
    find "$cli_dir" -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dll' -o -name '*.json' \
        -o -name '*.png' -o -name '*.jpg' -o -name '*.glb' -o -name '*.otf' -o -name '*.hlsl' \) \
        -not -name 'libopenxr_loader*' -exec cp {} "$out/bin/" \;
    x86_64-w64-mingw32-strip "$out"/bin/*.exe "$out"/bin/*.dll
    rm -rf "$work"
}

tw_cache_build openxr-cts "$key" "$out" build
