#!/usr/bin/env bash
# The main job: install what is missing, build, and run the real Tidewright_VR.dll for a few
# seconds in a simulated iRacing session under Wine, with a real Direct3D 11 device.
#   ./run.sh            the demo session; results in out/demo/
#   ./run.sh bench      the frame benchmark, optimised and without sanitizers
#   ./run.sh package    out/Tidewright_VR-<version>.zip, what a Windows user installs
#   ./run.sh fuzz [S]   each fuzz target for S seconds (60 by default)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

mode=${1:-demo}
case "$mode" in
demo)
    tw_install
    mkdir -p build out/demo
    tw_build host
    tw_build windows
    rm -f out/demo/*
    echo "Demo session of build/windows/src/Tidewright_VR.dll:"
    scripts/with-wine.sh build/windows wine build/windows/tests/demo/iRacing/iRacingDemoHost.exe \
        --out "$(pwd)/out/demo" --seconds "${TW_DEMO_SECONDS:-8}"
    echo "Results in $(pwd)/out/demo:"
    for file in tidewright_vr.log vr_main_config.txt vr_inputs_config.txt main.png inputs.png view.png; do
        echo "  $file"
    done
    ;;
bench)
    tw_install libbenchmark-dev
    mkdir -p build
    tw_build host-release
    exec build/host-release/tests/bench/frame_bench --benchmark_min_time=0.5
    ;;
fuzz)
    tw_install
    mkdir -p build
    tw_build host-fuzz
    exec scripts/fuzz.sh "${2:-60}" "${TW_FUZZ_WORKERS:-1}"
    ;;
package)
    tw_install
    mkdir -p build out
    tw_build windows
    version=$(sed -n 's/.*"implementation_version": "\(.*\)".*/\1/p' build/windows/src/Tidewright_VR.json)
    staging=build/package/Tidewright_VR-$version
    rm -rf build/package
    mkdir -p "$staging"
    cp build/windows/src/Tidewright_VR.dll build/windows/src/Tidewright_VR.json \
        packaging/install-layer.cmd packaging/uninstall-layer.cmd packaging/README.txt \
        build/windows/tools/tidewright_frame_publisher.exe \
        build/windows/tools/tidewright_telemetry_publisher.exe "$staging/"
    x86_64-w64-mingw32-strip "$staging"/*.dll "$staging"/*.exe
    zip=$(pwd)/out/Tidewright_VR-$version.zip
    rm -f "$zip"
    (cd build/package && cmake -E tar cf "$zip" --format=zip "Tidewright_VR-$version")
    echo "Package: $zip"
    ;;
*)
    echo "usage: $0 [demo|bench|package|fuzz [seconds]]" >&2
    exit 2
    ;;
esac
