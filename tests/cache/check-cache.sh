#!/usr/bin/env bash
# The third-party cache as two clones on one machine meet it: the first builds and stores, the
# second takes the copy; a damaged or incomplete copy is rebuilt, a failed build stores nothing.
#   tests/cache/check-cache.sh WORK_DIR
set -euo pipefail
project=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
export TW_CACHE="$work/cache"
source "$project/scripts/third-party-cache.sh"

builds="$work/builds"
fake_build() { # fills $dest and counts itself
    echo built >>"$builds"
    mkdir -p "$dest/bin"
    echo "the program" >"$dest/bin/program.exe"
}
failing_build() {
    mkdir -p "$dest"
    echo half >"$dest/half"
    false
    echo "never reached" >"$dest/after"
}
count() { [ -f "$builds" ] && wc -l <"$builds" || echo 0; }
expect() { # what, expected, actual
    [ "$2" = "$3" ] || { echo "FAIL: $1: expected '$2', got '$3'" >&2; exit 1; }
}
run() { # clone key build_function -> output
    dest="$work/$1/out"
    tw_cache_build thing "$2" "$dest" "$3"
}

run clone1 key1 fake_build >"$work/log"
expect "the first clone builds" 1 "$(count)"
run clone1 key1 fake_build >"$work/log"
expect "a finished build is kept as it is" 1 "$(count)"
run clone2 key1 fake_build >"$work/log"
expect "a second clone takes the cached copy" 1 "$(count)"
expect "the copy is whole" "the program" "$(cat "$work/clone2/out/bin/program.exe")"
grep -q "taken from the cache" "$work/log" || { echo "FAIL: no line for the copy" >&2; exit 1; }

entry="$TW_CACHE/thing/key1"
echo changed >>"$entry/content/bin/program.exe"
run clone3 key1 fake_build >"$work/log"
expect "a damaged copy is rebuilt" 2 "$(count)"
grep -q "damaged" "$work/log" || { echo "FAIL: no line for the damage" >&2; exit 1; }
expect "the rebuilt copy is whole" "the program" "$(cat "$work/clone3/out/bin/program.exe")"

rm "$entry/content/bin/program.exe"
run clone4 key1 fake_build >"$work/log"
expect "a copy with a file missing is rebuilt" 3 "$(count)"
rm "$entry/files.sha256"
run clone5 key1 fake_build >"$work/log"
expect "a copy without its list is rebuilt" 4 "$(count)"

run clone5 key2 fake_build >"$work/log"
expect "other inputs build again" 5 "$(count)"

# In a shell of its own, as a build script runs it: not inside a condition.
if TW_CACHE=$TW_CACHE dest="$work/clone6/out" bash -euo pipefail -c \
    "source '$project/scripts/third-party-cache.sh'; $(declare -f failing_build)
     tw_cache_build thing key3 \"\$dest\" failing_build" >"$work/log" 2>&1; then
    echo "FAIL: a failed build was reported as done" >&2
    exit 1
fi
[ ! -e "$work/clone6/out/stamp" ] || { echo "FAIL: a failed build left its stamp" >&2; exit 1; }
[ ! -e "$work/clone6/out/after" ] || { echo "FAIL: a failed build went on" >&2; exit 1; }
[ ! -e "$TW_CACHE/thing/key3" ] || { echo "FAIL: a failed build was cached" >&2; exit 1; }
run clone6 key3 fake_build >"$work/log"
expect "a failed build is built again next time" 6 "$(count)"
echo "the third-party cache keeps, shares and rebuilds as it should"
