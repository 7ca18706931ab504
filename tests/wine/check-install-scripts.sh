#!/usr/bin/env bash
# install-layer.cmd and uninstall-layer.cmd under Wine: they register the manifest of the folder
# they run from, replace an older copy of ours, and leave other vendors' layers alone.
#   check-install-scripts.sh PACKAGING_DIR MANIFEST WORK_DIR
set -euo pipefail
packaging=$1
manifest=$2
work=$3
key='HKLM\SOFTWARE\Khronos\OpenXR\1\ApiLayers\Implicit'
userKey='HKCU\SOFTWARE\Khronos\OpenXR\1\ApiLayers\Implicit'

winpath() { printf 'Z:%s' "${1//\//\\}"; }
query() { wine reg query "$1" 2>/dev/null | tr -d '\r' || true; }
fail() {
    echo "FAIL: $*" >&2
    echo "--- $key" >&2
    query "$key" >&2
    exit 1
}

rm -rf "$work"
for copy in "old copy" "Tidewright VR 2"; do
    mkdir -p "$work/$copy"
    cp "$packaging/install-layer.cmd" "$packaging/uninstall-layer.cmd" "$manifest" "$work/$copy/"
done
old=$(winpath "$work/old copy/Tidewright_VR.json")
new=$(winpath "$work/Tidewright VR 2/Tidewright_VR.json")
other='C:\Layers\other_vendor\XR_APILAYER_OTHER.json'
wine reg delete "$key" /f >/dev/null 2>&1 || true
wine reg delete "$userKey" /f >/dev/null 2>&1 || true
wine reg add "$key" /v "$other" /t REG_DWORD /d 0 /f >/dev/null 2>&1

wine cmd /c "$(winpath "$work/old copy/install-layer.cmd")" >/dev/null 2>&1 || fail "old install"
query "$key" | grep -qF "$old" || fail "the old copy is not registered"

output=$(wine cmd /c "$(winpath "$work/Tidewright VR 2/install-layer.cmd")" 2>&1 | tr -d '\r') ||
    fail "install: $output"
listing=$(query "$key")
grep -qF "    $new    REG_DWORD    0x0" <<<"$listing" || fail "the new copy is not registered as enabled"
grep -qF "$old" <<<"$listing" && fail "the old copy was left registered; the install said:
$output"
grep -qF "$other" <<<"$listing" || fail "another vendor's layer was removed"

wine cmd /c "$(winpath "$work/Tidewright VR 2/uninstall-layer.cmd")" >/dev/null 2>&1 ||
    fail "uninstall"
listing=$(query "$key")
grep -qiF "Tidewright_VR.json" <<<"$listing" && fail "uninstall left an entry"
grep -qF "$other" <<<"$listing" || fail "uninstall removed another vendor's layer"

wine cmd /c "$(winpath "$work/Tidewright VR 2/install-layer.cmd")" /user >/dev/null 2>&1 ||
    fail "install /user"
query "$userKey" | grep -qF "$new" || fail "the /user install is not under HKCU"
query "$key" | grep -qiF "Tidewright_VR.json" && fail "the /user install wrote to HKLM"
wine cmd /c "$(winpath "$work/Tidewright VR 2/uninstall-layer.cmd")" /user >/dev/null 2>&1 ||
    fail "uninstall /user"
query "$userKey" | grep -qiF "Tidewright_VR.json" && fail "uninstall /user left an entry"
wine reg delete "$key" /v "$other" /f >/dev/null 2>&1
echo "install and uninstall scripts: ok"
