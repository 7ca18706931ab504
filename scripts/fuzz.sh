#!/usr/bin/env bash
# Runs every fuzz target for the given seconds: over its committed seeds and what earlier runs
# found (build/host-fuzz/corpus/), then on new inputs. A finding stops the run and is kept in
# build/host-fuzz/findings/.
#   scripts/fuzz.sh SECONDS [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=$1
workers=${2:-1}
build=build/host-fuzz
# Where an allocation was made is not needed to find a bad read, and recording it costs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}
mkdir -p "$build/findings"
# A real recording of the simulator, where the shared folder has it: its start (the header, the
# variable table, the session information and the first sample) is what the live map holds, and
# a seed of the telemetry target, kept in the build tree.
recording=${TW_THIRD_PARTY:-../shared/third_party}/iracing-telemetry-sebring.ibt
if [ -f "$recording" ]; then
    mkdir -p "$build/corpus/telemetry"
    read -r length offset < <(od -An -t d4 -w20 -j 36 -N 20 "$recording" | awk '{print $1, $5}')
    head -c $((offset + length)) "$recording" >"$build/corpus/telemetry/sebring-recording"
fi
# The targets run side by side: each runs for its seconds of wall time however many cores there
# are, so side by side they take the time of one.
fuzz_one() {
    local target=$1
    local corpus=$build/corpus/$target
    mkdir -p "$corpus"
    local options=(-max_total_time="$seconds" -print_final_stats=1
        -artifact_prefix="$build/findings/$target-" -timeout=10 -rss_limit_mb=4096)
    # The frame-source target keeps one session for the whole run: its allocations are alive,
    # not leaked, and checking them after every input would be most of the time.
    if [ "$target" = frame_source ]; then
        options+=(-detect_leaks=0)
    fi
    if [ "$workers" -gt 1 ]; then
        options+=(-fork="$workers" -ignore_crashes=0)
    fi
    local log=$build/fuzz-$target.log
    "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" "tests/fuzz/corpus/$target" \
        >"$log" 2>&1
}
targets=(config frame_source telemetry layer)
pids=()
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=$build/fuzz-$target.log
    if ! wait "${pids[$i]}"; then
        echo "fuzz_$target found a failure:" >&2
        grep -E "invariant broken|runtime:|ERROR|SUMMARY|Test unit written" "$log" | head -20 >&2
        failed=1
        continue
    fi
    # One process prints its totals; with -fork the last progress line has them.
    runs=$(grep -oE "stat::number_of_executed_units: *[0-9]+" "$log" | awk '{print $2}' | tail -1 || true)
    [ -n "$runs" ] || runs=$(grep -oE "^#[0-9]+" "$log" | tail -1 | tr -d '#' || true)
    cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+" "$log" | tail -1 || true)
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, $cov"
done
exit "$failed"
