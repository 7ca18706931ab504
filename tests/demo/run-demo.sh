#!/usr/bin/env bash
# Runs the demo as Windows runs the product, in the Wine prefix that scripts/with-wine.sh set up:
# the package unpacked into C:\Tidewright VR and installed with its own install-layer.cmd, the
# virtual headset registered as the active runtime, the Khronos core validation layer switched
# on between the layer and the runtime, and iRacingDemoHost.exe started.
#   tests/demo/run-demo.sh BUILD_DIR OUT_DIR SECONDS
set -euo pipefail
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
seconds=$3
source "$build/tests/demo/demo-paths.sh"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
drive_c="$WINEPREFIX/drive_c"
key='HKLM\SOFTWARE\Khronos\OpenXR\1'

rm -f "$out"/*
rm -rf "$drive_c/Tidewright VR" "$drive_c/Virtual Headset" "$drive_c/OpenXR Layers"
mkdir -p "$drive_c/Tidewright VR" "$drive_c/Virtual Headset" "$drive_c/OpenXR Layers"
(cd "$drive_c/Tidewright VR" && cmake -E tar xf "$package_zip")
wine reg delete "$key" /f >/dev/null 2>&1 || true
wine cmd /c "C:\\Tidewright VR\\$package_name\\install-layer.cmd" >"$out/install.txt" 2>&1 || {
    cat "$out/install.txt" >&2
    exit 1
}
cp "$headset_dll" "$headset_manifest" "$drive_c/Virtual Headset/"
wine reg add "$key" /v ActiveRuntime /t REG_SZ /d 'C:\Virtual Headset\virtual_headset.json' /f \
    >/dev/null 2>&1
cp "$loader_dir"/libXrApiLayer_core_validation.dll "$loader_dir"/XrApiLayer_core_validation.json \
    "$drive_c/OpenXR Layers/"
wine reg add "$key\\ApiLayers\\Explicit" /v 'C:\OpenXR Layers\XrApiLayer_core_validation.json' \
    /t REG_DWORD /d 0 /f >/dev/null 2>&1

XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation \
    XR_CORE_VALIDATION_EXPORT_TYPE=text \
    XR_CORE_VALIDATION_FILE_NAME="$(winpath "$out/validation-layer.txt")" \
    VIRTUAL_HEADSET_RECORD="$(winpath "$out")" \
    wine "$demo_exe" --out "$out" --seconds "$seconds"
