#!/usr/bin/env bash
# Runs the CTS suite of a Windows build in a Wine world of its own (its own prefix, registry and
# Documents): the package unpacked from the build's zip, the loader 1.1.61, the virtual headset.
# Results per case in BUILD_DIR/cts-<api>/ (cts-<api>-d3d12/ on Direct3D 12), the table in
# results.txt there.
#   tests/cts/run-cts.sh BUILD_DIR [--api 1.1|1.0] [--graphics d3d11|d3d12]
#                        [other options of cts_tests.exe]
# TW_CTS_DIR names another build of the CTS, TW_CTS_HEADSET another headset's manifest, and
# TW_CTS_JOBS the cases run at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
build=$(realpath "$1")
shift
api=1.1
graphics=d3d11
options=()
while [ $# -gt 0 ]; do
    case $1 in
    --api)
        api=${2:-}
        [ "$api" = 1.1 ] || [ "$api" = 1.0 ] || { echo "--api takes 1.1 or 1.0" >&2; exit 2; }
        shift 2
        ;;
    --graphics)
        graphics=${2:-}
        [ "$graphics" = d3d11 ] || [ "$graphics" = d3d12 ] ||
            { echo "--graphics takes d3d11 or d3d12" >&2; exit 2; }
        shift 2
        ;;
    *) options+=("$1"); shift ;;
    esac
done
cts=${TW_CTS_DIR:-$project/build/cts/bin}
if [ ! -f "$cts/conformance_cli.exe" ]; then
    echo "skipped: the CTS was not built (its source is not on this machine)"
    exit 0
fi
# shellcheck source=/dev/null
source "$build/chain-paths.sh"
loader="$(dirname "$loader_dir")/1.1.61"
suffix=""
[ "$graphics" = d3d11 ] || suffix=-$graphics
work="$build/cts-$api$suffix"
rm -rf "$work"
mkdir -p "$work/package"
(cd "$work/package" && cmake -E tar xf "$package_zip")
# Each case is a process of its own with its own runtime instance and record folder; the
# headset keeps nothing across processes, so cases run side by side.
cores=$(nproc)
jobs=${TW_CTS_JOBS:-$((cores > 8 ? 8 : cores))}
TW_WINE_ROOT="$build/cts-wine$suffix" exec "$project/scripts/with-wine.sh" "$build" \
    wine "$build/tests/cts/cts_tests.exe" --cts "$cts" --loader "$loader" \
    --headset "${TW_CTS_HEADSET:-$headset_manifest}" --package "$work/package/$package_name" --work "$work" \
    --api "$api" --graphics "$graphics" --jobs "$jobs" --table "$work/results.txt" "${options[@]}"
