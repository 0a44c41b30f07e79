#!/bin/sh
# Usage: scripts/package.sh
# Builds the Debian packages with CPack and leaves them in build/packages/: `vornex`, the
# window, from build/release (with Qt), and `vornex-cli` from build/noqt (without Qt, so that
# a server installs no widget libraries). Builds only what the packages hold.
set -eu
cd "$(dirname "$0")/.."
packages="$(pwd)/build/packages"
mkdir -p "$packages"
rm -f "$packages"/vornex_*.deb "$packages"/vornex-cli_*.deb
for kind in release noqt; do
  if [ "$kind" = release ]; then program=vornex; else program=vornex-cli; fi
  ./scripts/build.sh "$kind" "$program" package_data
  (cd "build/$kind" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$packages")
done
ls -l "$packages"/*.deb
