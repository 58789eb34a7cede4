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

# Shipped stripped: no debug sections and no symbols in the DLL; the debug information lies
# beside it in DLL.debug, which the DLL's debug link names with the file's CRC-32.
sections=$("$objdump" -h "$dll")
! grep -q ' \.debug_' <<<"$sections" || fail "the DLL carries debug sections"
grep -q "symbols stripped" <<<"$headers" || fail "the DLL carries a symbol table"
debug="$dll.debug"
[ -f "$debug" ] || fail "no debug file $debug"
grep -q ' \.debug_info ' <<<"$("$objdump" -h "$debug")" || fail "$debug holds no .debug_info"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
link=$work/debuglink
"${objdump%objdump}objcopy" --dump-section .gnu_debuglink="$link" "$dll" "$work/copy.dll" 2>/dev/null || true
[ -s "$link" ] || fail "the DLL has no debug link"
name=$(tr -d '\0' < <(head -c "$(( $(stat -c %s "$link") - 4 ))" "$link"))
[ "$name" = "$(basename "$debug")" ] || fail "the debug link names \"$name\""
crc_link=$(tail -c 4 "$link" | od -An -tx4 | tr -d ' \n')
crc_file=$(gzip -c < "$debug" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n')
[ "$crc_link" = "$crc_file" ] || fail "the debug link's CRC $crc_link is not the debug file's $crc_file"
echo "stripped, debug information in $(basename "$debug") ($(stat -c %s "$debug") bytes), linked by CRC $crc_link"
