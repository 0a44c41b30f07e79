#!/bin/sh
# Sets up the machine, checks the formatting, then builds and runs every test twice, optimised
# and with AddressSanitizer and UndefinedBehaviorSanitizer, and the command-line tool's tests
# once more optimised without Qt (the core compiles there with the optimised build's flags, so
# its own tests would run the same code again); on the optimised build clang-tidy checks the
# sources (scripts/check-tidy.sh) and README.md's first command runs as a new user runs it
# (test/first-command.sh). Then packages the release and noqt builds and checks the packages,
# the node exporter metrics and the Ansible playbook for real (test/deploy/run.sh). Fails when
# any check or test fails.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh full
# The print tests print for real; VORNEX_NO_PRINTER_TESTS=1 leaves them out.
if [ "${VORNEX_NO_PRINTER_TESTS:-}" != "1" ]; then
  ./scripts/start-printer.sh
fi
./scripts/check-format.sh
for kind in release asan noqt; do
  echo "=== $kind build ==="
  if [ "$kind" = noqt ]; then
    ./scripts/build.sh noqt vornex-cli cli_tests
    only="-L cli"
  else
    ./scripts/build.sh "$kind"
    only=""
  fi
  # The static analyzer's checks would triple the time of the others; they are run by hand.
  if [ "$kind" = release ]; then ./scripts/check-tidy.sh '--checks=-clang-analyzer-*'; fi
  echo "=== $kind tests ==="
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir "build/$kind" $only --output-on-failure --no-tests=error --timeout 300
  if [ "$kind" = release ]; then
    echo "=== the first command of README.md ==="
    ./test/first-command.sh
  fi
done
echo "=== packages ==="
./scripts/package.sh
echo "=== deployment checks ==="
./test/deploy/run.sh
