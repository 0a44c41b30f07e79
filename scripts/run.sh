#!/bin/sh
# Sets up the machine, builds Vornex and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
./scripts/build.sh release
exec ./build/release/vornex-cli "$@"
