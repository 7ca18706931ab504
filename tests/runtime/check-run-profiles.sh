#!/usr/bin/env bash
# `./run.sh demo --runtime NAME` takes only the virtual headset's profiles: any other name is
# refused with the list, before anything is installed or built, and each listed name is one the
# headset's code knows; `--graphics` takes only d3d11 and d3d12, `--panels` only 2 to 8, and
# `--views` only 2 and 4 (4 for the demo application alone), the same way.
#   tests/runtime/check-run-profiles.sh
set -uo pipefail
project=$(cd "$(dirname "$0")/../.." && pwd)
cd "$project"
source scripts/common.sh
fail() { echo "FAIL: $*" >&2; exit 1; }

profiles=$(tw_runtime_profiles | xargs)
[ "$(echo "$profiles" | wc -w)" -ge 2 ] || fail "no list of profiles read: '$profiles'"
for name in $profiles; do
    grep -qF "name == \"$name\"" tests/runtime/profiles.cpp ||
        fail "the list names '$name', which the headset's code does not set up"
done

refused() { # what, message, command... : exits 2 at once and says the message, only that
    local what=$1 message=$2 output status
    shift 2
    output=$(timeout 20 "$@" 2>&1 </dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "$what: exit status $status, expected 2; output: $output"
    [ "$output" = "$message" ] || fail "$what: said '$output'"
}
for bad in nosuch STEAMVR "generic " "steamvr;true" ""; do
    refused "--runtime '$bad'" \
        "Unknown runtime profile '$bad'. The profiles: $profiles" ./run.sh demo --runtime "$bad"
done
refused "TW_RUNTIME=nosuch" "Unknown runtime profile 'nosuch'. The profiles: $profiles" \
    env TW_RUNTIME=nosuch ./run.sh demo
usage="usage: ./run.sh demo [--runtime PROFILE] [--app hello_xr] [--graphics d3d11|d3d12]"
usage+=" [--panels 2..8] [--window] [--views 2|4]"
refused "--runtime without a name" "$usage" ./run.sh demo --runtime
# The graphics API is checked as early, for hello_xr as for the demo application.
refused "--graphics vulkan" "$usage" ./run.sh demo --graphics vulkan
refused "--graphics without a name" "$usage" ./run.sh demo --graphics
refused "hello_xr on D3D12, a name in capitals" "$usage" \
    ./run.sh demo --app hello_xr --graphics D3D12
for bad in 1 9 four 3x ""; do
    refused "--panels '$bad'" "$usage" ./run.sh demo --panels "$bad"
done
for bad in 1 3 8 four ""; do
    refused "--views '$bad'" "$usage" ./run.sh demo --views "$bad"
done
refused "--views 4 for hello_xr" "--views 4 is the demo application's: hello_xr renders two views" \
    ./run.sh demo --app hello_xr --views 4
echo "run.sh refuses what is no profile; $(echo "$profiles" | wc -w) profiles listed"
