#!/usr/bin/env bash
# Keeps the debug information of each shipped binary in a file of its own beside it, then strips
# the binary and links it to that file by name and CRC (.gnu_debuglink), so that an address from
# a driver's log or crash dump can be turned back into a source line with the symbols of exactly
# that build.
#   packaging/split-symbols.sh TOOL_PREFIX SYMBOLS_DIR BINARY...
set -euo pipefail
tools=$1
symbols=$2
shift 2
mkdir -p "$symbols"
for binary in "$@"; do
    name=$(basename "$binary")
    "${tools}objcopy" --only-keep-debug "$binary" "$symbols/$name.debug"
    "${tools}strip" "$binary"
    # The link names the file alone; a debugger looks for it beside the binary or in its own
    # symbol folders.
    (cd "$symbols" && "${tools}objcopy" --add-gnu-debuglink="$name.debug" "$binary")
done
