# Shared by run.sh and test.sh: installing what is missing, and building the configurations.

TW_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth libopenxr-dev libgl1-mesa-dri
             libglx-mesa0 googletest cmake ninja-build g++ libstb-dev clang-14
             libclang-rt-14-dev nlohmann-json3-dev python3-jinja2
             dpkg-dev patch wixl msitools gnuplot-nox osslsigncode openssl
             mesa-vulkan-drivers libvulkan1) # Wine's Direct3D 12 runs on Vulkan (lavapipe)

# Installs the Debian packages that are missing; silent when everything is there.
tw_install() {
    local missing=()
    for package in "${TW_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}. Run this as root, or install them first." >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures (once) and builds one preset, or some of its targets, printing only what goes
# wrong. The Windows build links its test applications against a real OpenXR loader, so the
# loaders, and Khronos' hello_xr and conformance suite that two suites run, are built (once, then
# kept) first.
tw_build() {
    local preset=$1
    shift
    if [ "$preset" = windows ]; then
        tests/loaders/build-loaders.sh build/loaders
        tests/hello_xr/build-hello-xr.sh build/hello_xr build/loaders
        tests/cts/build-cts.sh build/cts
    fi
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    if [ ! -f "build/$preset/build.ninja" ]; then
        cmake --preset "$preset" >"build/$preset.configure.log" 2>&1 || {
            cat "build/$preset.configure.log" >&2
            return 1
        }
    fi
    cmake --build --preset "$preset" "${targets[@]}" >"build/$preset.build.log" 2>&1 || {
        grep -E "error|Error|FAILED" -A3 "build/$preset.build.log" | head -60 >&2
        return 1
    }
}

# The virtual headset's profiles, one a line, from the one list its code keeps.
tw_runtime_profiles() {
    sed -n '/profileNames\[\] = {/,/};/p' tests/runtime/profiles.cpp | grep -o '"[a-z0-9]*"' |
        tr -d '"'
}

# The layer's last line of what it cost the simulator's frames, from its log.
tw_print_cost() {
    local line
    line=$(grep -a "COSTE: " "$1" | tail -1 | tr -d '\r' | cut -d' ' -f2-)
    echo "What the layer cost the frames: ${line:-no line yet (under 100 frames)}"
}
