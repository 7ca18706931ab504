#!/usr/bin/env bash
# Runs Khronos' hello_xr for a few seconds as the application in front of the packaged layer, in
# the Wine prefix that scripts/with-wine.sh set up and as tests/chain/chain-world.sh sets the
# machine up: hello_xr in C:\iRacing beside the 1.1.61 loader, both publishers running, the core
# validation layer on. hello_xr draws with Direct3D 11, or with Direct3D 12 when
# TW_DEMO_GRAPHICS=d3d12. Leaves the headset's picture and record, the validation layer's output,
# hello_xr's output and the layer's log in OUT_DIR.
#   tests/hello_xr/run-hello-xr-demo.sh BUILD_DIR OUT_DIR SECONDS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
source "$project/tests/chain/chain-world.sh"
chain_world "$1" "$2"
hello_exe="$project/build/hello_xr/hello_xr.exe"
if [ ! -f "$hello_exe" ]; then
    echo "hello_xr was not built (its source is not on this machine)" >&2
    exit 1
fi
app_dir="$WINEPREFIX/drive_c/iRacing"
rm -rf "$app_dir"
mkdir -p "$app_dir"
cp "$hello_exe" "$loader_dir/libopenxr_loader.dll" "$app_dir/"
data="$HOME/iRacing/TidewrightVR"
rm -f "$data"/*.txt "$data"/*.log

tools="$WINEPREFIX/drive_c/Tidewright VR/$package_name"
seconds=$3
graphics=D3D11 device_line="D3D11 device capturado."
if [ "${TW_DEMO_GRAPHICS:-d3d11}" = d3d12 ]; then
    graphics=D3D12 device_line="D3D12 device capturado."
fi
wine "$tools/tidewright_telemetry_publisher.exe" --seconds $((seconds + 20)) >/dev/null 2>&1 &
wine "$tools/tidewright_frame_publisher.exe" --seconds $((seconds + 20)) >/dev/null 2>&1 &
sleep 2
# hello_xr runs until a line arrives on its standard input.
(sleep "$seconds"; echo) |
    XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation \
    XR_CORE_VALIDATION_EXPORT_TYPE=text \
    XR_CORE_VALIDATION_FILE_NAME="$(winpath "$out/validation.txt")" \
    VIRTUAL_HEADSET_RECORD="$(winpath "$out")" \
    timeout $((seconds + 60)) wine 'C:\iRacing\hello_xr.exe' --graphics "$graphics" >"$out/hello_xr.txt" 2>&1 || {
    echo "hello_xr failed; its output:" >&2
    tail -20 "$out/hello_xr.txt" >&2
    [ "$graphics" = D3D11 ] || echo "On Direct3D 12, Wine's d3d12 needs a Vulkan driver" \
        "(the packages mesa-vulkan-drivers and libvulkan1) and a display (Xvfb)." >&2
    exit 1
}
cp "$data"/* "$out/" 2>/dev/null || true
if grep -q '^error ' "$out/record.txt"; then
    echo "the headset saw rules broken:" >&2
    grep '^error ' "$out/record.txt" >&2
    exit 1
fi
if ! grep -q '^frame .* projection(.*) quad(.*) quad(' "$out/record.txt"; then
    echo "no frame carried hello_xr's projection and both panels" >&2
    exit 1
fi
if ! grep -qF "$device_line" "$out/tidewright_vr.log"; then
    echo "the layer's log lacks \"$device_line\"" >&2
    exit 1
fi
echo "hello_xr ran $(grep -o 'frames=[0-9]*' "$out/record.txt" | head -1 | cut -d= -f2) frames;" \
    "its projection and both panels reached the headset"
