#!/usr/bin/env bash
# Builds the native program and runs the sample script on the bundled sample
# file system, in a scratch copy so the sample stays as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh native
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native --target karvex -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
work=$(mktemp -d /tmp/karvex-demo-XXXXXX)
cp -r sample/. "$work/"
cd "$work"
echo "== karvex demo.kvx (in $work)"
set +e
"$root/build/native/karvex" demo.kvx
code=$?
set -e
echo "== exit code $code; karvex.log and the results are in $work"
