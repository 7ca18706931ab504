#!/usr/bin/env bash
# Runs a command with a private Wine world: a prefix and HOME inside the given build tree (Wine
# links Documents to $HOME, so the real home is never touched), Xvfb started before the first
# Wine process so that Direct3D 11 works, and one warm wineserver for everything the command
# starts. TW_WINE_ROOT names another folder for the prefix and HOME, for a world of its own;
# TW_SCREEN another size of screen (1280x1024x24 by default).
#   scripts/with-wine.sh BUILD_DIR COMMAND [ARGS...]
set -euo pipefail
build=$(realpath "$1")
shift
wine_root=$(realpath -m "${TW_WINE_ROOT:-$build/wine}")
mkdir -p "$wine_root/home" "$wine_root/prefix"
export WINEPREFIX="$wine_root/prefix"
export HOME="$wine_root/home"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

display_file="$wine_root/display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 "${TW_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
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
if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start within 10 s" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"

# A new prefix is made by the first wineboot; that first start has been seen to fail once, so
# it is tried again before giving up, with its output kept for the reader.
wineserver -p >"$wine_root/wineserver.log" 2>&1 || true
booted=
for attempt in 1 2 3; do
    if wine wineboot >"$wine_root/wineboot.log" 2>&1; then
        booted=yes
        break
    fi
    sleep "$attempt"
done
if [ -z "$booted" ]; then
    echo "Wine did not start; its last words ($wine_root/wineboot.log):" >&2
    tail -20 "$wine_root/wineboot.log" >&2
    exit 1
fi
"$@"
