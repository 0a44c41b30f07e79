#!/bin/sh
# Sets up the machine, builds Vornex and starts its window. Without a display it says so
# and runs the default burn in the terminal with vornex-cli instead.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
./scripts/build.sh release vornex vornex-cli
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/release/vornex "$@"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running the default burn" \
     "in the terminal with vornex-cli (Whetstone, n 50000, 25 iterations)." >&2
exec ./build/release/vornex-cli "$@"
