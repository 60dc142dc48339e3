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
# Each step prints its transcript; karvex.log of the last step stays in $work.
# Exit code 1 (a FATAL message) is part of the demo; any other code but 0
# means karvex crashed, and the demo fails at its end.
abnormal=0
step() {
  echo
  echo "== karvex $*"
  set +e
  "$root/build/native/karvex" "$@" | sed -n '7,$p'   # without the banner
  local code=${PIPESTATUS[0]}
  set -e
  echo "== exit code $code"
  if [ "$code" -gt 1 ]; then
    echo "== karvex ended abnormally"
    abnormal=$((abnormal + 1))
  fi
}
echo "Demo folder: $work (game/ is a small sample game file system)"
step demo.kvx                      # the script language: variables, conditions, jumps
step -l game                       # every file of the game folder and its archive
step -ld game                      # only files whose index record disagrees (none)
step -depackfs game unpacked       # extract the whole file system
step -decompress 'unpacked\data!db!players.txt'   # it is stored RefPack-compressed
step -depackbig 'game\zdata_00.big' big00
step -fix game                     # rewrite fifa.fat and the .bh files
echo
echo "Results are in $work"
if [ "$abnormal" -gt 0 ]; then
  echo "demo FAILED: karvex ended abnormally in $abnormal step(s)"
  exit 1
fi
