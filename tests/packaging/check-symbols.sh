#!/usr/bin/env bash
# The shipped binaries carry no debug information, each names its symbols file in the symbols zip
# with that file's CRC, and an address inside the layer's export turns back into its source file
# through the symbols alone, as support would do with an address from a driver's crash.
#   tests/packaging/check-symbols.sh TOOL_PREFIX PACKAGE_ZIP SYMBOLS_ZIP WORK_DIR
set -euo pipefail
tools=$1
package=$2
symbols=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$package" && cmake -E tar xf "$symbols")
shipped=$(find "$work" -path '*-symbols' -prune -o \( -name '*.dll' -o -name '*.exe' \) -print)
symbols_dir=$(find "$work" -maxdepth 1 -type d -name '*-symbols')
[ "$(echo "$shipped" | wc -l)" -eq 4 ] || { echo "expected four binaries: $shipped" >&2; exit 1; }
failed=0
for binary in $shipped; do
    name=$(basename "$binary")
    if "${tools}objdump" -h "$binary" | grep -q ' \.debug_'; then
        echo "$name ships debug sections" >&2
        failed=1
    fi
    "${tools}objcopy" --dump-section .gnu_debuglink="$work/link" "$binary"
    # The section: the file's name, zero bytes to a multiple of four, its CRC-32 (little-endian).
    read -r linked crc < <(python3 - "$work/link" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
name = data.split(b"\0", 1)[0].decode()
print(name, struct.unpack("<I", data[-4:])[0])
PY
)
    actual=$(python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()))' \
        "$symbols_dir/$linked")
    if [ "$linked" != "$name.debug" ] || [ "$crc" != "$actual" ]; then
        echo "$name links $linked with CRC $crc; its symbols file has CRC $actual" >&2
        failed=1
    fi
    echo "$name: no debug sections, linked to $linked (CRC $crc)"
done

# An address a few bytes into xrNegotiateLoaderApiLayerInterface, from the export table: the
# layer's one export, listed as "[   0] +base[   1] <rva> Export RVA".
dll=$(echo "$shipped" | grep -i '\.dll$')
base=$("${tools}objdump" -p "$dll" | awk '/^ImageBase/ {print $2}')
rva=$("${tools}objdump" -p "$dll" | awk '/Export RVA$/ && !found {print $(NF-2); found = 1}')
[ -n "$base" ] && [ -n "$rva" ] || { echo "no export address in $dll" >&2; exit 1; }
address=$(printf '0x%x' $((0x$base + 0x$rva + 8)))
line=$("${tools}addr2line" -e "$symbols_dir/$(basename "$dll").debug" "$address")
echo "$address in the layer is $line"
case "$line" in
*src/layer/negotiation.cpp:[0-9]*) ;;
*) echo "the symbols do not find the export's source: $line" >&2; failed=1 ;;
esac
exit $failed
