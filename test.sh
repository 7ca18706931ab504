#!/usr/bin/env bash
# Every test: the host suites (plain, then with AddressSanitizer and UndefinedBehaviorSanitizer),
# the two-thread suite under ThreadSanitizer, each fuzz target over its corpus and 20 s of new
# inputs, the real DLL's suites under Wine (through the Khronos loaders 1.1.61 and 1.0.20, which
# the Windows build makes once: the loader, session, installer, exit and save suites, the short
# demo and a minute of the soak, and Khronos' conformance suite with the layer and without, on
# Direct3D 11 and 12), and the zip and the installer.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

tw_install
mkdir -p build
for preset in host host-asan windows host-fuzz; do
    tw_build "$preset"
done
tw_build host-tsan threads_tests

echo "== host"
ctest --preset host -j"$(nproc)"
echo "== host with sanitizers"
ctest --preset host-asan -j"$(nproc)"
echo "== two threads under ThreadSanitizer"
ctest --preset host-tsan -R threads_tests
echo "== fuzz targets: the corpus, then 20 s of new inputs each"
scripts/fuzz.sh 20
echo "== Windows build under Wine"
# The suites with a Wine world of their own run beside those of the shared prefix, which take
# turns: much of a suite's time is a headset pacing frames, so even two cores carry two.
wine_jobs=2
[ "$(nproc)" -ge 4 ] && wine_jobs=3
tests/wine/run-under-wine.sh build/windows -j"$wine_jobs"
# The Direct3D 12 cases skip, with their reason, where Wine finds no Vulkan device: say so here.
grep -h -e "; the Direct3D 12 .* skipped\." -e "skipped: no Direct3D 12 device" \
    build/windows/Testing/Temporary/LastTest.log | sort -u || true

echo "== package"
./run.sh package >/dev/null
zip=$(ls out/Tidewright_VR-*[0-9].zip)
listing=$(cmake -E tar tf "$zip")
for file in Tidewright_VR.dll Tidewright_VR.json install-layer.cmd uninstall-layer.cmd README.txt \
            tidewright_frame_publisher.exe tidewright_telemetry_publisher.exe \
            tidewright_window_publisher.exe; do
    grep -q "/$file\$" <<<"$listing" || { echo "the package lacks $file" >&2; exit 1; }
done
echo "$zip holds what a user installs"
msi=$(ls out/Tidewright_VR-*.msi)
files=$(msiinfo export "$msi" File | cut -f3)
for file in Tidewright_VR.dll Tidewright_VR.json README.txt tidewright_frame_publisher.exe \
            tidewright_telemetry_publisher.exe tidewright_window_publisher.exe; do
    grep -qx "$file" <<<"$files" || { echo "the installer lacks $file" >&2; exit 1; }
done
echo "$msi holds what a user installs"
symbols=$(ls out/Tidewright_VR-*-symbols.zip)
for file in Tidewright_VR.dll tidewright_frame_publisher.exe tidewright_telemetry_publisher.exe \
            tidewright_window_publisher.exe; do
    grep -q "/$file.debug\$" <<<"$(cmake -E tar tf "$symbols")" ||
        { echo "the symbols lack $file.debug" >&2; exit 1; }
done
echo "$symbols holds the symbols of each binary"
