#!/bin/sh
# Usage: scripts/build.sh <release|asan|noqt> [ninja targets...]
# Configures build/<kind> and builds it (every target, or those named). Configuring again
# each time is quick and finds what was installed since: a build first made by
# scripts/run.sh gains its tests once scripts/setup-debian.sh full has installed GoogleTest.
set -eu
cd "$(dirname "$0")/.."
kind="${1:-release}"; shift || true
case "$kind" in
  release) flags="-DCMAKE_BUILD_TYPE=Release" ;;
  asan)    flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_SANITIZE=ON -DVORNEX_BUILD_BENCH=OFF" ;;
  noqt)    flags="-DCMAKE_BUILD_TYPE=Release -DVORNEX_WITH_QT=OFF -DVORNEX_BUILD_BENCH=OFF" ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
cmake -S . -B "build/$kind" -G Ninja $flags
cmake --build "build/$kind" -- "$@"
