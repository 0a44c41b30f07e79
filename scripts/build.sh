#!/bin/sh
# Usage: scripts/build.sh <release|asan|noqt> [ninja targets...]
# Configures (once) and builds into build/<kind>.
set -eu
cd "$(dirname "$0")/.."
kind="${1:-release}"; shift || true
case "$kind" in
  release) flags="-DCMAKE_BUILD_TYPE=Release" ;;
  asan)    flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_SANITIZE=ON -DVORNEX_BUILD_BENCH=OFF" ;;
  noqt)    flags="-DCMAKE_BUILD_TYPE=Release -DVORNEX_WITH_QT=OFF -DVORNEX_BUILD_BENCH=OFF" ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
if [ ! -f "build/$kind/build.ninja" ]; then
  # shellcheck disable=SC2086
  cmake -S . -B "build/$kind" -G Ninja $flags
fi
cmake --build "build/$kind" -- "$@"
