#!/usr/bin/env bash
# Builds the native program and, in a scratch copy of sample/ so the sample
# stays as it is, installs the sample mod into the bundled sample game file
# system and shows and checks the result.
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
# Each step names the exit code it expects first: 0, or 1 where the step ends
# with a FATAL message on purpose. Any other code than the expected one (a
# FATAL where none belongs, a crash) counts against the demo, which fails at
# its end.
abnormal=0
step() {
  local expected=$1
  shift
  echo
  echo "== karvex $*"
  set +e
  "$root/build/native/karvex" "$@" | sed -n '7,$p'   # without the banner
  local code=${PIPESTATUS[0]}
  set -e
  echo "== exit code $code"
  if [ "$code" -ne "$expected" ]; then
    echo "== karvex ended with exit code $code where $expected was expected"
    abnormal=$((abnormal + 1))
  fi
}
same() {
  if cmp -s "$1" "$2"; then
    echo "== $1 is the same as $2"
  else
    echo "== $1 differs from $2"
    abnormal=$((abnormal + 1))
  fi
}
echo "Demo folder: $work (game/ is a small sample game file system, mod/ the files of a sample mod)"
step 0 demo.kvx                      # the script language: variables, conditions, jumps
step 0 mod.kvx                       # install the sample mod into game/
step 0 -l game                       # every file of the game folder and its archive
echo "== (\"Nothing found\" from -ld is the good result: every index entry agrees with its archive)"
step 1 -ld game                      # only files whose index record disagrees (none: a FATAL)
step 0 -e game data/news.txt news.out  # stored compressed by the mod, exported decompressed
same news.out mod/news.txt
step 0 -createbig extra.big 'mod\*.txt'  # a stand-alone archive from the mod's text files
step 0 -a extra.big players.txt -c   # the file the mod exported, stored compressed
step 0 -e extra.big teams.txt teams.out
same teams.out mod/teams.txt
step 0 -del extra.big readme.txt
step 0 -l extra.big
step 0 -depackfs game unpacked       # extract the whole file system
step 0 -decompress 'unpacked\data!news.txt'   # it is stored RefPack-compressed
same unpacked/data!news.txt mod/news.txt
step 0 -depackbig 'game\zdata_00.big' big00
step 0 -fix game                     # rewrite fifa.fat and the .bh files
echo
echo "Results are in $work"
if [ "$abnormal" -gt 0 ]; then
  echo "demo FAILED: $abnormal step(s) or comparison(s) not as expected (the == lines above)"
  exit 1
fi
