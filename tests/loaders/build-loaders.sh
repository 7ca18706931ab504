#!/usr/bin/env bash
# Builds the Khronos OpenXR loaders that the chain suites run through, for Windows with
# mingw-w64, in the build tree:
#   1.1.61  the current SDK, from ../shared/third_party (skipped, with one line, when absent);
#   1.0.20  Debian's openxr-sdk-source, the oldest loader a simulator may ship, fetched with
#           apt-get source into the build tree (the machine's apt set-up is left alone).
# Each is built once and rebuilt only when its sources, the patch or this script change, and kept
# in the cache outside the clone as well (scripts/third-party-cache.sh).
# Besides the loader it keeps the core validation and API dump layers, with their manifests,
# and (1.1.61) the instance-level test runtime.
#   tests/loaders/build-loaders.sh [OUT_DIR]        (build/loaders by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
out=${1:-$project/build/loaders}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=$(nproc)
toolchain="$project/cmake/mingw-w64.cmake"
third_party=${TW_THIRD_PARTY:-$project/../shared/third_party}
source "$project/scripts/third-party-cache.sh"

# One hash over the contents of all the files given, in order.
sha() { cat "$@" | sha256sum | cut -d' ' -f1; }

# Configures and builds one source tree. The layers and the runtime are MODULE libraries, so
# they need -static as the DLL does; the core validation layer knows D3D11 and D3D12 structures
# only with XR_USE_GRAPHICS_API_D3D11 and _D3D12, which the SDK defines for MSVC alone. -O1
# rather than -O3: the generated validation and dump layers then build in half the time (223 s
# to 118 s on two cores), and no test waits on their speed.
build_sdk() {
    local source=$1 build=$2 log=$3
    shift 3
    local defines="-DWINAPI_PARTITION_SYSTEM=0 -DXR_USE_GRAPHICS_API_D3D11 -DXR_USE_GRAPHICS_API_D3D12"
    cmake -S "$source" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
        -DCMAKE_C_FLAGS="$defines" -DCMAKE_CXX_FLAGS="$defines" \
        -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static \
        -DDYNAMIC_LOADER=ON -DBUILD_API_LAYERS=ON -DBUILD_TESTS=ON \
        -DBUILD_WITH_SYSTEM_JSONCPP=OFF -DBUILD_CONFORMANCE_TESTS=OFF \
        -DPython3_EXECUTABLE=/usr/bin/python3 "${extra_cmake[@]}" >"$log" 2>&1
    cmake --build "$build" -j"$jobs" --target "$@" >>"$log" 2>&1
}

# Copies what the tests use into DEST: the loader and its import library, the layers with
# their manifests, and any runtime built.
collect() {
    local build=$1 dest=$2
    rm -rf "$dest"
    mkdir -p "$dest"
    find "$build" \( -name 'libopenxr_loader.dll' -o -name 'libopenxr_loader.dll.a' \
        -o -name 'libXrApiLayer_*.dll' -o -name 'XrApiLayer_*.json' -o -name 'libtest_runtime.dll' \) \
        -not -path '*/CMakeFiles/*' -exec cp {} "$dest/" \;
    x86_64-w64-mingw32-strip "$dest"/*.dll
}

# Makes $out/NAME the build for KEY: kept, from the cache, or built by BUILD_FUNCTION.
cached() {
    local name=$1 key=$2
    shift 2
    tw_cache_build "openxr-loader-$name" "$key" "$out/$name" "$@"
}

build_1_1_61() {
    local work="$out/work/1.1.61"
    rm -rf "$work"
    mkdir -p "$work"
    tar xf "$tarball" -C "$work"
    extra_cmake=()
    build_sdk "$work/OpenXR-SDK-Source-1.1.61" "$work/build" "$out/1.1.61.log" \
        openxr_loader XrApiLayer_core_validation XrApiLayer_api_dump test_runtime || {
        tail -40 "$out/1.1.61.log" >&2
        return 1
    }
    collect "$work/build" "$out/1.1.61"
}

tarball="$third_party/OpenXR-SDK-Source-1.1.61.tar.xz"
if [ -f "$tarball" ]; then
    cached 1.1.61 "$(sha "$tarball" "$here/build-loaders.sh")" build_1_1_61
else
    rm -rf "$out/1.1.61"
    echo "OpenXR loader 1.1.61: skipped, its source $tarball is not on this machine"
fi

# Debian's sources, with apt's state in the build tree. apt checks every file against the
# signed index, so what is built is what Debian published.
apt_dir="$out/apt"
downloads="$out/downloads"
fetch_debian_sources() {
    [ -f "$downloads/complete" ] && return 0
    rm -rf "$apt_dir" "$downloads"
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$downloads"
    cat >"$apt_dir/parts/bookworm-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    local options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root -qq)
    apt-get "${options[@]}" update >/dev/null
    (cd "$downloads" &&
        apt-get "${options[@]}" source --download-only openxr-sdk-source=1.0.20~dfsg1-1 \
            libjsoncpp=1.9.5-4 >/dev/null)
    touch "$downloads/complete"
}

build_1_0_20() {
    local work="$out/work/1.0.20" log="$out/1.0.20.log"
    fetch_debian_sources
    rm -rf "$work"
    mkdir -p "$work"
    # The repack leaves out the bundled jsoncpp; Debian's own jsoncpp source takes its place.
    {
        cd "$work" &&
            dpkg-source -q -x "$downloads"/openxr-sdk-source_*.dsc openxr &&
            mkdir -p openxr/src/external &&
            dpkg-source -q -x "$downloads"/libjsoncpp_*.dsc openxr/src/external/jsoncpp &&
            patch -d openxr -p1 <"$here/openxr-1.0.20-mingw.patch"
    } >"$log" 2>&1 || {
        tail -20 "$log" >&2
        return 1
    }
    extra_cmake=(-DCMAKE_CXX_STANDARD_LIBRARIES=-lstdc++fs)
    build_sdk "$work/openxr" "$work/build" "$log.build" \
        openxr_loader XrApiLayer_core_validation XrApiLayer_api_dump || {
        tail -40 "$log.build" >&2
        return 1
    }
    collect "$work/build" "$out/1.0.20"
}

# The versions fetched are fixed in this script, so its hash and the patch's stand for the
# sources: a cached build is taken without fetching them.
cached 1.0.20 "$(sha "$here/openxr-1.0.20-mingw.patch" "$here/build-loaders.sh")" build_1_0_20
