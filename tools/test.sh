#!/usr/bin/env bash
# Builds Karvex natively and for Windows (MinGW-w64) and runs every test:
# the native suite, the same suite under Wine, and the tests that need both builds.
# Ends with the skipped tests and their reasons, and the retries of starting
# karvex under Wine (tools/test-summary.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/win -j "$jobs"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVEX_WIN_BUILD_DIR="$root/build/win" >/dev/null
cmake --build build/native -j "$jobs"

# The test helper appends a line for every retry; count this run's only.
rm -f build/win/karvex-start-retries.log build/native/karvex-start-retries.log

status=0
echo "== Windows build, under Wine"
(cd build/win && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
# The regional settings Wine gives the tests (wine-run.sh sets the locale).
echo "Wine regional settings of the tests:" \
  $(build/win/wine-run.sh reg query 'HKCU\Control Panel\International' 2>/dev/null | tr -d '\r' \
    | awk '$1 == "LocaleName" || $1 == "sDecimal" { print $1 "=" $3 }')
# Stop the Wine server of the Windows build's prefix (Wine as CMake found it).
(. build/win/wine-paths.sh && WINEPREFIX=$KARVEX_WINEPREFIX "$KARVEX_WINESERVER" -k >/dev/null 2>&1) || true
echo "== Native build"
(cd build/native && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1

bash tools/test-summary.sh Windows=build/win native=build/native
exit $status
