#!/usr/bin/env bash
# A value written by the POSIX build into a Wine prefix is read by the Windows
# build under Wine, and the other way round.
#   registry_interop.sh <posix regtool> <windows regtool.exe> <prefix folder> <wine64> <wineserver>
# (the last two as CMake found them)
set -euo pipefail
posix_tool=$1
win_tool=$2
prefix=$3
wine=$4
wineserver=$5
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's code pages follow the Unix locale: the same one as cmake/wine-run.sh.in sets.
unset LANGUAGE
export LANG=C.UTF-8 LC_ALL=C.UTF-8

rm -rf "$prefix"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
fail() { echo "FAIL: $*"; exit 1; }

# Backslashes, quotes and bytes above 0x7F (Windows-1252: e-acute, euro sign).
value=$(printf 'C:\\Games\\FIFA 2005 "caf\xe9" \x80 [x]')
value_hex=$(hex "$value")
key='SOFTWARE\EA SPORTS\FIFA 2005'

# 1. POSIX writes (no server runs), Windows reads through the 32-bit view.
"$posix_tool" write HKLM "$key" "Install Dir" "$value_hex" >/dev/null || fail "posix write HKLM"
"$posix_tool" write HKCU 'Software\Karvex Test' "Lang" "$value_hex" >/dev/null || fail "posix write HKCU"
grep -q '^\[Software\\\\Wow6432Node\\\\EA SPORTS\\\\FIFA 2005\]' "$prefix/system.reg" \
  || fail "HKLM value not stored under Wow6432Node"
got=$("$wine" "$win_tool" read HKLM "$key" "Install Dir" | tr -d '\r\n')
[ "$got" = "$value_hex" ] || fail "windows read HKLM: $got != $value_hex"
got=$("$wine" "$win_tool" read HKCU 'Software\Karvex Test' "Lang" | tr -d '\r\n')
[ "$got" = "$value_hex" ] || fail "windows read HKCU: $got != $value_hex"

# 2. While the server holds the prefix, the POSIX build refuses to write.
# A persistent server: "wineserver -p" returns once the server holds the
# prefix and listens (no wait on the clock), and the server stays until told
# to end ("-k"). It starts only where none runs: the one the reads above
# started ends first. Both waits are bounded.
timeout 120 "$wineserver" -w || fail "the wine server of the reads did not end"
timeout 120 "$wineserver" -p || fail "the wine server did not start"
if "$posix_tool" write HKCU 'Software\Karvex Test' "Other" "41" >/dev/null; then
  "$wineserver" -k || true
  fail "posix write succeeded while a wine server ran"
fi
"$wineserver" -k
timeout 120 "$wineserver" -w || fail "the wine server did not end"

# 3. Windows writes, the server exits and saves, POSIX reads.
value2=$(printf 'D:\\Spiele\\\xc4\xd6\xdc "quoted"')
value2_hex=$(hex "$value2")
"$wine" "$win_tool" write HKLM 'SOFTWARE\EA SPORTS\UEFA Champions League 2004 - 2005' "Install Dir" "$value2_hex" >/dev/null \
  || fail "windows write"
"$wineserver" -w
got=$("$posix_tool" read HKLM 'software\ea sports\uefa champions league 2004 - 2005' "install dir" | tr -d '\r\n')
[ "$got" = "$value2_hex" ] || fail "posix read: $got != $value2_hex"
# The earlier values survived Wine's own rewrite of the files.
got=$("$posix_tool" read HKLM "$key" "Install Dir" | tr -d '\r\n')
[ "$got" = "$value_hex" ] || fail "posix read after wine rewrite: $got"
echo "registry interop: 1 passed, 0 failed"
