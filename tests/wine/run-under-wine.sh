#!/usr/bin/env bash
# The Windows build's test programs, under Wine.
# A suite that hangs (a Wine process stuck inside Wine or Mesa has been seen under load) is ended
# after 15 minutes with its output, instead of holding the whole run.
#   tests/wine/run-under-wine.sh BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
here=$(dirname "$0")
build=$(realpath "$1")
shift
exec "$here/../../scripts/with-wine.sh" "$build" ctest --test-dir "$build" --output-on-failure \
    --timeout 900 "$@"
