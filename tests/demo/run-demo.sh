#!/usr/bin/env bash
# Runs the demo as Windows runs the product, in the Wine prefix that scripts/with-wine.sh set up:
# the machine as tests/chain/chain-world.sh sets it up, the Khronos core validation layer
# switched on between the layer and the runtime, and iRacingDemoHost.exe started, on Direct3D 11
# or, with TW_DEMO_GRAPHICS=d3d12, on Direct3D 12.
# TW_DEMO_PANELS=N (2 to 8) has publishers for panels 3 to N as well; TW_DEMO_WINDOW=1 has a
# desktop window of ours in Main, through the window publisher; TW_DEMO_VIEWS=4 renders four
# views through XR_VARJO_quad_views (a profile that offers it: varjo).
#   tests/demo/run-demo.sh BUILD_DIR OUT_DIR SECONDS
set -euo pipefail
source "$(dirname "$0")/../chain/chain-world.sh"
chain_world "$1" "$2"
status=0
XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation \
    XR_CORE_VALIDATION_EXPORT_TYPE=text \
    XR_CORE_VALIDATION_FILE_NAME="$(winpath "$out/validation-layer.txt")" \
    VIRTUAL_HEADSET_RECORD="$(winpath "$out")" \
    wine "$demo_exe" --out "$out" --seconds "$3" --graphics "${TW_DEMO_GRAPHICS:-d3d11}" \
        --panels "${TW_DEMO_PANELS:-2}" --views "${TW_DEMO_VIEWS:-2}" ${TW_DEMO_WINDOW:+--window} ||
    status=$?
# A process that Wine ends abruptly says nothing of its own.
[ "$status" -eq 0 ] || echo "$(basename "$demo_exe") ended with exit code $status" >&2
exit $status
