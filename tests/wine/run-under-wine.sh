#!/usr/bin/env bash
# The Windows build's test programs, under Wine.
# A suite that fails is run once more, and fails only if it fails again: under load, Wine with
# Mesa has been seen to end a Direct3D 12 process abruptly (a segmentation fault, or exit code 0
# with nothing said) and to leave a thread waiting on a lock no thread held. The first attempt's
# output stays in the log. A suite that hangs is ended after 10 minutes (the conformance suites
# set their own 30), with its output, instead of holding the whole run.
#   tests/wine/run-under-wine.sh BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
here=$(dirname "$0")
build=$(realpath "$1")
shift
exec "$here/../../scripts/with-wine.sh" "$build" ctest --test-dir "$build" --output-on-failure \
    --timeout 600 --repeat until-pass:2 "$@"
