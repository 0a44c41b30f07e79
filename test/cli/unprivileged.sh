#!/bin/sh
# Runs a test program as the unprivileged user vornextest (scripts/setup-debian.sh creates it),
# so that what only root may do hides no fault. Exits 77, which CTest counts as skipped, when
# this is not root (the ordinary run is then the unprivileged one) or the user is missing.
# Usage: test/cli/unprivileged.sh /ABSOLUTE/PATH/OF/PROGRAM [ARGUMENTS...] (it runs from /tmp)
user=vornextest
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: not root, so the ordinary run of $1 is already unprivileged"
  exit 77
fi
if ! id "$user" >/dev/null 2>&1; then
  echo "skipped: no user $user to run $1 as (scripts/setup-debian.sh creates it)"
  exit 77
fi
cd /tmp && exec runuser -u "$user" -- "$@"
