#!/usr/bin/env bash
# Builds the release programs and writes the packages into dist/:
#   dist/karvex-<version>-windows-x64.zip     karvex.exe
#   dist/karvex-<version>-linux-x64.tar.gz    karvex
# each with README.md (the players' guide, docs/players.md), docs/ and the sample mod
# (sample/: demo.kvx, the sample game folder and its sources), all in one
# folder named like the package. The version is the one of project() in
# CMakeLists.txt, read from the file each build folder gets
# (karvex-version.txt). The programs are built in build/package-native and
# build/package-win (Release, the program only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

build() {  # <build folder> [cmake options]
  local dir=$1
  shift
  cmake --no-warn-unused-cli -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKARVEX_TESTS=OFF -DKARVEX_BENCH=OFF -DKARVEX_FUZZ=OFF "$@" >/dev/null
  echo "package: building $dir"
  cmake --build "$dir" --target karvex -j "$jobs" >"$dir.log" 2>&1 || { tail -50 "$dir.log"; exit 1; }
}
build build/package-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
build build/package-native

version=$(cat build/package-native/karvex-version.txt)
if [ -z "$version" ] || [ "$version" != "$(cat build/package-win/karvex-version.txt)" ]; then
  echo "package: the two builds disagree on the version (rerun CMake in build/package-*)" >&2
  exit 1
fi

stage=$(mktemp -d /tmp/karvex-package-XXXXXX)
trap 'rm -rf "$stage"' EXIT
fill() {  # <package name> <program>
  local dir=$stage/$1
  mkdir -p "$dir"
  cp "$2" "$dir/"
  cp docs/players.md "$dir/README.md"
  cp -R sample "$dir/"
  if [ -d docs ]; then cp -R docs "$dir/"; fi
}
win=karvex-$version-windows-x64
linux=karvex-$version-linux-x64
fill "$win" build/package-win/karvex.exe
fill "$linux" build/package-native/karvex
(cd "$stage" && zip -q -r -X "$win.zip" "$win")
(cd "$stage" && tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$linux.tar.gz" "$linux")

# Each package replaces the old one only when it is complete.
mkdir -p dist
for p in "$win.zip" "$linux.tar.gz"; do
  mv -f "$stage/$p" "dist/$p"
  echo "package: dist/$p ($(wc -c <"dist/$p") bytes)"
done
