#!/usr/bin/env bash
# Runs the soak in the Wine prefix that scripts/with-wine.sh set up, on the machine
# tests/chain/chain-world.sh sets up, and plots its samples into soak.png whatever the verdict.
# The validation layer is left out: the soak measures what the layer holds over time, and the
# session suites already run every call of it past the validation layer. The headset keeps its
# record but composes no pictures: its compositor's buffers would weigh in the process's memory.
#   tests/soak/run-soak.sh BUILD_DIR OUT_DIR SECONDS
set -euo pipefail
here=$(dirname "$0")
source "$here/../chain/chain-world.sh"
chain_world "$1" "$2"
status=0
VIRTUAL_HEADSET_RECORD="$(winpath "$out")" VIRTUAL_HEADSET_PICTURES=0 \
    wine "$soak_exe" --out "$out" --seconds "$3" || status=$?
if [ -s "$out/samples.csv" ]; then
    # A measure that never moves (GDI objects under Wine) has no y range of its own; no news.
    gnuplot -e "csv='$out/samples.csv'; png='$out/soak.png'" "$here/soak.gnuplot" 2>&1 |
        grep -v "empty y range" >&2 || true
fi
exit $status
