#!/usr/bin/env bash
# Runs the Windows build's test programs under Wine: a private prefix and HOME inside the build
# tree (Wine links Documents to $HOME), Xvfb started first so Direct3D 11 works, and one warm
# wineserver for all the programs.
set -euo pipefail
build=$(realpath "$1")
shift
wine_root="$build/wine"
mkdir -p "$wine_root/home"
export WINEPREFIX="$wine_root/prefix"
export HOME="$wine_root/home"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

display_file="$wine_root/display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$display_file")"

mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
wine wineboot >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure "$@"
