#!/bin/sh
# Sets up what building and running need, builds the two programs (no tests, no benchmarks)
# and starts the window. Without a display it says so and runs vornex-cli in the terminal
# instead, with the arguments given. `--screenshot FILE` renders the window to FILE with or
# without a display. Relative file names are taken from the folder it is started in.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
# Standard output is the program's alone, so that the burn's lines can be piped.
"$root/scripts/setup-debian.sh" run >&2
"$root/scripts/build.sh" release vornex vornex-cli >&2
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/release/vornex" "$@"
fi
if [ "${1:-}" = --screenshot ]; then
  # Nothing to show the window on: it draws on Qt's platform without a screen.
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  exec "$root/build/release/vornex" "$@"
fi
if [ "$#" -eq 0 ]; then
  what="vornex-cli's default burn, every CPU for a minute (see vornex-cli --help)"
else
  what="the burn"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running $what" \
     "in the terminal." >&2
exec "$root/build/release/vornex-cli" "$@"
