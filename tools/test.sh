#!/usr/bin/env bash
# Builds Karvex natively and for Windows (MinGW-w64) and runs every test:
# the native suite, the same suite under Wine, and the tests that need both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/win -j "$jobs"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVEX_WIN_BUILD_DIR="$root/build/win" >/dev/null
cmake --build build/native -j "$jobs"

status=0
echo "== Windows build, under Wine"
(cd build/win && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
echo "== Native build"
(cd build/native && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
exit $status
