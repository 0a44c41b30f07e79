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
if [ "$#" -eq 0 ]; then
  what="vornex-cli's default burn (see vornex-cli --help)"
else
  what="the burn"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running $what" \
     "in the terminal." >&2
exec ./build/release/vornex-cli "$@"
