#!/bin/bash
# check-plugin-binary.sh DLL OBJDUMP — the plug-in is a PE32 i386 DLL whose only export is
# _HosterPluginCreateContext@8.
set -euo pipefail
dll=$1 objdump=$2
headers=$("$objdump" -p "$dll")
fail() { echo "FAIL: $*"; exit 1; }
grep -q "file format pei-i386" <<<"$headers" || fail "not a PE32 i386 image"
grep -Eq "^Characteristics 0x[0-9a-f]+" <<<"$headers" || fail "no characteristics"
grep -q "DLL" <<<"$(grep -A12 '^Characteristics' <<<"$headers")" || fail "not a DLL"
grep -q "^Magic[[:space:]]*010b" <<<"$headers" || fail "not a PE32 (0x10b) optional header"
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $NF; next} on{exit}' <<<"$headers")
[ "$exports" = "_HosterPluginCreateContext@8" ] || fail "exports are: ${exports:-none}"
echo "PE32 i386 DLL, only export: $exports"
