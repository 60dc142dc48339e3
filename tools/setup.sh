#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine.
#   tools/setup.sh          everything (native and Windows builds, tests, benchmarks, fuzzing,
#                           the release packages)
#   tools/setup.sh native   only what the native build needs
set -euo pipefail
want=(cmake make g++ googletest libgtest-dev)
if [ "${1:-all}" != native ]; then
  want+=(libbenchmark-dev g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-dev zip)
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
