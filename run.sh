#!/usr/bin/env bash
# The main job: install what is missing, build the host and Windows configurations, and print
# where Tidewright_VR.dll is.
#   ./run.sh          build both configurations
#   ./run.sh bench    the frame benchmark, optimised and without sanitizers
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

mode=${1:-main}
case "$mode" in
main)
    tw_install
    mkdir -p build
    tw_build host
    tw_build windows
    echo "Tidewright_VR.dll: $(pwd)/build/windows/src/Tidewright_VR.dll"
    ;;
bench)
    tw_install libbenchmark-dev
    mkdir -p build
    tw_build host-release
    exec build/host-release/tests/bench/frame_bench --benchmark_min_time=0.5
    ;;
*)
    echo "usage: $0 [bench]" >&2
    exit 2
    ;;
esac
