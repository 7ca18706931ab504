#!/usr/bin/env bash
# The DLL exports exactly the negotiation function and imports nothing but system DLLs.
set -euo pipefail
dump=$(x86_64-w64-mingw32-objdump -p "$1")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[' | awk '{print $NF}')
if [ "$exports" != "xrNegotiateLoaderApiLayerInterface" ]; then
    echo "unexpected exports: $exports" >&2
    exit 1
fi
allowed='^(KERNEL32|USER32|SHELL32|msvcrt|ADVAPI32|GDI32|ole32)\.dll$'
status=0
for dll in $(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}'); do
    if ! [[ $dll =~ $allowed ]]; then
        echo "imports a DLL that is not part of Windows: $dll" >&2
        status=1
    fi
done
exit $status
