#!/usr/bin/env bash
# Every way past the layering fails the build. In a scratch copy of the
# product's folders, configured as its own build, each way is planted in turn
# and the build of the check it meets must fail with its message; the copy as
# it is must pass every check first.
#   layer_escapes.sh <source tree> <scratch folder> <cmake>
set -uo pipefail
src=$1
work=$2
cmake=$3
tree=$work/tree
build=$work/build
rm -rf "$work"
mkdir -p "$tree"
for part in CMakeLists.txt cmake platform log compress fsh big index script engine front; do
  cp -r "$src/$part" "$tree/" || { echo "FAIL: cannot copy $src/$part"; exit 1; }
done
# Only the libraries are needed; unoptimized, they build sooner.
"$cmake" -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKARVEX_TESTS=OFF -DKARVEX_BENCH=OFF \
  -DKARVEX_FUZZ=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }

build() { "$cmake" --build "$build" -j 2 --target "$@" >"$work/build.log" 2>&1; }
layers=(karvex_platform_layers karvex_log_layers karvex_compress_layers karvex_fsh_layers karvex_big_layers
        karvex_index_layers karvex_script_layers karvex_engine_layers karvex_front_layers)

# The tree as it is passes: every include check, and the link check the
# upward call below meets.
if ! build "${layers[@]}" karvex_log_links; then
  cat "$work/build.log"
  echo "FAIL: the unchanged tree does not pass its layer checks"
  exit 1
fi

# One row per way past the layering:
#   name | file planted (appended to, or made) | text planted ("\n" between lines) | target built |
#   the error it must give
cases=(
  "an include in angle brackets|big/fifaBIGio.cpp|#include <engine/Karvexclass.h>|karvex_big_layers|#include <engine/Karvexclass.h>: a header of the tree in angle brackets"
  "a path with ..|big/fifaBIGio.cpp|#include \"big/../engine/Karvexclass.h\"|karvex_big_layers|#include \"big/../engine/Karvexclass.h\": a path with \"..\""
  "a header in a subfolder|big/detail/Up.h|#include \"engine/Karvexclass.h\"|karvex_big_layers|big/detail/Up.h: #include \"engine/Karvexclass.h\": goes against the layering"
  "platform/faults/|platform/faults/NoFaults.cpp|#include \"log/Karvexlog.h\"|karvex_platform_layers|platform/faults/NoFaults.cpp: #include \"log/Karvexlog.h\": goes against the layering"
  "an allowance taken further|script/KVXscnrecords.h|#include \"script/KVXscnparser.h\"|karvex_engine_layers|script/KVXscnrecords.h (allowed to engine/ by name, so checked as engine/'s own): #include \"script/KVXscnparser.h\": goes against the layering"
  "a call declared by hand into a folder above|log/Karvexlog.cpp|namespace layerprobe { void Above(); }\\nvoid LayerProbeCall() { layerprobe::Above(); }|karvex_log_links|undefined reference to \`layerprobe::Above()'"
  "_WIN32 outside platform/|engine/KarvexWork.cpp|#ifdef _WIN32\\n#endif|karvex_engine_layers|engine/KarvexWork.cpp: names _WIN32: only the bodies platform/posix/ and platform/win32/"
)
# What the call declared by hand calls: a function of compress/, which the
# program links anyway.
above="namespace layerprobe { void Above() {} }"

failed=0
passed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name file text target expected <<<"$row"
  [ -n "$expected" ] || { echo "FAIL: a row with a field missing: $row"; exit 1; }
  path=$tree/$file
  existed=0
  [ -f "$path" ] && { existed=1; cp "$path" "$work/saved"; }
  mkdir -p "$(dirname "$path")"
  printf '\n%b\n' "$text" >>"$path"
  [ "$target" = karvex_log_links ] && printf '%s\n' "$above" >"$tree/compress/LayerProbe.cpp"
  if build "$target"; then
    echo "FAIL: $name: the build of $target passed"
    failed=$((failed + 1))
  elif ! grep -qF -- "$expected" "$work/build.log"; then
    echo "FAIL: $name: the build of $target failed, but not with: $expected"
    tail -30 "$work/build.log"
    failed=$((failed + 1))
  else
    echo "ok: $name: $target fails: $(grep -F -m1 -- "$expected" "$work/build.log" | sed 's/^ *//')"
    passed=$((passed + 1))
  fi
  if [ $existed -eq 1 ]; then
    cp "$work/saved" "$path"
  else
    rm -f "$path"
    rmdir "$(dirname "$path")" 2>/dev/null
  fi
  rm -f "$tree/compress/LayerProbe.cpp"
done
echo "layer escapes: $passed failed the build as they must, $failed did not"
[ $failed -eq 0 ] && [ $passed -eq ${#cases[@]} ]
