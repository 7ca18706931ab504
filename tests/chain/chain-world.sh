# Sourced by the scripts that run the chain (the demo's, the soak's): sets up, in the Wine prefix
# that scripts/with-wine.sh made, the machine as a user's Windows has it. The package unpacked
# into C:\Tidewright VR and installed with its own install-layer.cmd, the virtual headset
# registered as the active runtime, and the Khronos core validation layer registered as an
# explicit layer (switched on with XR_ENABLE_API_LAYERS).
#   source tests/chain/chain-world.sh; chain_world BUILD_DIR OUT_DIR
# leaves `build`, `out` and the build's paths (chain-paths.sh) set, and OUT_DIR empty but for
# install.txt.

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Runs a command whose output matters only when it fails, and then says it: under `set -e` a
# quiet step that fails would end the script with nothing said.
say_if_fails() {
    local said status=0
    said=$("$@" 2>&1) || status=$?
    if [ "$status" -ne 0 ]; then
        printf '%s ended with exit code %d:\n%s\n' "$*" "$status" "$said" >&2
        return "$status"
    fi
}

chain_world() {
    build=$(realpath "$1")
    mkdir -p "$2"
    out=$(realpath "$2")
    source "$build/chain-paths.sh"
    find "$out" -maxdepth 1 -type f -delete # files only: out/demo holds helloxr/
    local drive_c="$WINEPREFIX/drive_c"
    local key='HKLM\SOFTWARE\Khronos\OpenXR\1'
    rm -rf "$drive_c/Tidewright VR" "$drive_c/Virtual Headset" "$drive_c/OpenXR Layers"
    mkdir -p "$drive_c/Tidewright VR" "$drive_c/Virtual Headset" "$drive_c/OpenXR Layers"
    (cd "$drive_c/Tidewright VR" && cmake -E tar xf "$package_zip")
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    local status=0
    wine cmd /c "C:\\Tidewright VR\\$package_name\\install-layer.cmd" >"$out/install.txt" 2>&1 ||
        status=$?
    if [ "$status" -ne 0 ]; then
        echo "install-layer.cmd ended with exit code $status:" >&2
        cat "$out/install.txt" >&2
        return 1
    fi
    cp "$headset_dll" "$headset_manifest" "$drive_c/Virtual Headset/"
    say_if_fails wine reg add "$key" /v ActiveRuntime /t REG_SZ \
        /d 'C:\Virtual Headset\virtual_headset.json' /f
    cp "$loader_dir"/libXrApiLayer_core_validation.dll \
        "$loader_dir"/XrApiLayer_core_validation.json "$drive_c/OpenXR Layers/"
    say_if_fails wine reg add "$key\\ApiLayers\\Explicit" \
        /v 'C:\OpenXR Layers\XrApiLayer_core_validation.json' /t REG_DWORD /d 0 /f
}
