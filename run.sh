#!/usr/bin/env bash
# The main job: install what is missing, build, and run the packaged Tidewright_VR.dll for a few
# seconds in a simulated iRacing session under Wine: the Khronos loader, the validation layer and
# the virtual headset around it, on a real Direct3D 11 device.
#   ./run.sh            the demo session; results in out/demo/
#   ./run.sh demo [--runtime PROFILE] [--app hello_xr] [--graphics d3d11|d3d12] [--panels N]
#                 [--window] [--views 2|4]
#                       the same under a profile of the virtual headset (those of
#                       tests/runtime/profiles.cpp; generic by default, or TW_RUNTIME);
#                       with Khronos' hello_xr as the application, results in out/demo/helloxr/;
#                       the demo application or hello_xr on Direct3D 12 (Wine's, on a Vulkan
#                       driver); N panels (2 to 8), panels 3 to N from publishers of their
#                       own; Main a desktop window of ours (a see-through radar), published by
#                       the window publisher; four views, as the simulator's foveated mode
#                       submits them, through XR_VARJO_quad_views (on the varjo profile, which
#                       offers it, unless another is named). Each run ends with the layer's last
#                       line of what it cost
#   ./run.sh soak [M]   the packaged DLL for M minutes (10 by default) under sessions, restarts
#                       and the driver's input; fails when memory or handles keep growing
#   ./run.sh bench      the frame benchmark, optimised and without sanitizers
#   ./run.sh package    out/Tidewright_VR-<version>.zip and .msi, what a Windows user installs,
#                       and out/Tidewright_VR-<version>-symbols.zip; signed when TW_SIGN_PFX
#                       names a certificate (TW_SIGN_PASSWORD, TW_SIGN_TIMESTAMP)
#   ./run.sh fuzz [S]   each fuzz target for S seconds (60 by default)
#   ./run.sh cts [--api 1.0] [--graphics d3d12]
#                       Khronos' conformance suite's automated cases, each as the control and
#                       with the layer, at OpenXR 1.1 (or 1.0), on Direct3D 11 (or 12); the table
#                       in build/windows/cts-<api>/results.txt (cts-<api>-d3d12/ on Direct3D 12)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# A run of the packaged DLL under Wine, in a prefix of its own: the script (tests/<job>/run-<job>.sh
# unless named) writes into the folder (out/<job> unless named).
wine_job() { # job seconds what [script] [out]
    local script=${4:-tests/$1/run-$1.sh} folder=${5:-out/$1}
    tw_install
    mkdir -p build "$folder"
    tw_build windows
    echo "$3, in a Wine prefix of its own:"
    TW_WINE_ROOT="build/windows/$1-wine" scripts/with-wine.sh build/windows \
        "$script" build/windows "$folder" "$2"
}

mode=${1:-demo}
case "$mode" in
demo)
    runtime=${TW_RUNTIME:-}
    named=${TW_RUNTIME:+1}
    app=demo
    graphics=d3d11
    panels=2
    window=
    views=2
    usage="usage: $0 demo [--runtime PROFILE] [--app hello_xr] [--graphics d3d11|d3d12]"
    usage+=" [--panels 2..8] [--window] [--views 2|4]"
    shift || true
    while [ $# -gt 0 ]; do
        case "$1" in
        --window) window=1; shift; continue ;;
        --runtime | --app | --graphics | --panels | --views)
            [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
            case "$1" in
            --runtime) runtime=$2 named=1 ;;
            --app) app=$2 ;;
            --panels) panels=$2 ;;
            --views) views=$2 ;;
            *) graphics=$2 ;;
            esac
            shift 2
            ;;
        *) echo "$usage" >&2; exit 2 ;;
        esac
    done
    case "$views" in
    2 | 4) ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    # Four views need a runtime with XR_VARJO_quad_views: of the profiles, varjo's.
    [ -n "$named" ] || runtime=$([ "$views" = 4 ] && echo varjo || echo generic)
    if [ "$views" = 4 ] && [ "$app" != demo ]; then
        echo "--views 4 is the demo application's: hello_xr renders two views" >&2
        exit 2
    fi
    # A name that is no profile would run the generic headset under that name.
    if ! tw_runtime_profiles | grep -qxF -- "$runtime"; then
        echo "Unknown runtime profile '$runtime'. The profiles: $(tw_runtime_profiles | xargs)" >&2
        exit 2
    fi
    case "$graphics" in
    d3d11 | d3d12) ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    case "$panels" in
    [2-8]) ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    export VIRTUAL_HEADSET_PROFILE=$runtime TW_DEMO_GRAPHICS=$graphics TW_DEMO_PANELS=$panels
    export TW_DEMO_WINDOW=$window TW_DEMO_VIEWS=$views
    on=$([ "$graphics" = d3d12 ] && echo ", on Direct3D 12" || true)
    four=$([ "$views" = 4 ] && echo ", with four views" || true)
    case "$app" in
    demo)
        wine_job demo "${TW_DEMO_SECONDS:-8}" \
            "Demo session of the packaged Tidewright_VR.dll, installed, on a $runtime headset$on$four"
        echo "Results in $(pwd)/out/demo:"
        pictures=$(for n in $(seq 3 "$panels"); do echo "panel$n.png"; done)
        for file in tidewright_vr.log vr_main_config.txt vr_inputs_config.txt main.png \
                    inputs.png $pictures view.png validation.txt record.txt; do
            echo "  $file"
        done
        tw_print_cost out/demo/tidewright_vr.log
        ;;
    hello_xr)
        wine_job demo "${TW_DEMO_SECONDS:-8}" \
            "Khronos' hello_xr in front of the packaged Tidewright_VR.dll on a $runtime headset$on" \
            tests/hello_xr/run-hello-xr-demo.sh out/demo/helloxr
        echo "Results in $(pwd)/out/demo/helloxr:"
        for file in view.png hello_xr.txt tidewright_vr.log validation.txt record.txt; do
            echo "  $file"
        done
        tw_print_cost out/demo/helloxr/tidewright_vr.log
        ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    ;;
soak)
    minutes=${2:-10}
    wine_job soak "$((minutes * 60))" "Soak of the packaged Tidewright_VR.dll for $minutes minutes"
    echo "Results in $(pwd)/out/soak: samples.csv, soak.png, record.txt"
    ;;
bench)
    tw_install libbenchmark-dev
    mkdir -p build
    tw_build host-release
    tw_build windows
    # Goal 6 first, under Wine on a real device; the host benchmark puts it in its table.
    result=$(pwd)/build/windows/frame-cost-d3d11.txt
    rm -f "$result"
    scripts/with-wine.sh build/windows wine build/windows/tests/bench/iRacing/frame_cost_d3d11.exe \
        --result "$result"
    # And on Direct3D 12, where Wine finds a Vulkan device; without one its row says so.
    result12=$(pwd)/build/windows/frame-cost-d3d12.txt
    rm -f "$result12"
    scripts/with-wine.sh build/windows wine build/windows/tests/bench/iRacing/frame_cost_d3d12.exe \
        --result "$result12" || true
    # What a desktop window as a panel costs, on a screen that holds a 1920 x 1080 window.
    windowResult=$(pwd)/build/windows/window-cost.txt
    rm -f "$windowResult"
    TW_SCREEN=2560x1600x24 scripts/with-wine.sh build/windows \
        wine build/windows/tests/bench/iRacing/window_cost.exe --result "$windowResult"
    TW_D3D11_RESULT=$result TW_D3D12_RESULT=$result12 TW_WINDOW_RESULT=$windowResult \
        exec build/host-release/tests/bench/frame_bench --benchmark_min_time=0.5
    ;;
fuzz)
    tw_install
    mkdir -p build
    tw_build host-fuzz
    exec scripts/fuzz.sh "${2:-60}" "${TW_FUZZ_WORKERS:-1}"
    ;;
cts)
    shift
    tw_install
    mkdir -p build
    tw_build windows
    echo "Khronos' conformance suite, as the control and with the layer, in a Wine prefix of its own:"
    exec tests/cts/run-cts.sh build/windows "$@"
    ;;
package)
    tw_install
    mkdir -p build out
    # Packaged afresh each time: whether it is signed depends on this run's environment.
    rm -f build/windows/package/Tidewright_VR-*.zip build/windows/package/Tidewright_VR-*.msi
    tw_build windows tw_package tw_msi
    rm -f out/Tidewright_VR-*.zip out/Tidewright_VR-*.msi
    cp build/windows/package/Tidewright_VR-*.zip build/windows/package/Tidewright_VR-*.msi out/
    echo "Package: $(ls "$(pwd)"/out/Tidewright_VR-*[0-9].zip)"
    echo "Installer: $(ls "$(pwd)"/out/Tidewright_VR-*.msi)"
    echo "Symbols: $(ls "$(pwd)"/out/Tidewright_VR-*-symbols.zip)"
    if [ -n "${TW_SIGN_PFX:-}" ]; then
        echo "Signed with $TW_SIGN_PFX"
    fi
    ;;
*)
    echo "usage: $0 [demo [--runtime PROFILE] [--app hello_xr] [--graphics d3d11|d3d12] [--panels N] [--window] [--views 2|4]|soak [minutes]|bench|package|fuzz [seconds]|cts [--api 1.0] [--graphics d3d12]]" >&2
    exit 2
    ;;
esac
