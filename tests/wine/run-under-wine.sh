#!/usr/bin/env bash
# The Windows build's test programs, under Wine.
#   tests/wine/run-under-wine.sh BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
here=$(dirname "$0")
build=$(realpath "$1")
shift
exec "$here/../../scripts/with-wine.sh" "$build" ctest --test-dir "$build" --output-on-failure "$@"
