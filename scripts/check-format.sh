#!/bin/sh
# Fails when a C++ source differs from what clang-format makes of it (.clang-format).
# scripts/check-format.sh --fix rewrites them instead.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.h' '*.cpp' '*.h.in')
if [ "${1:-}" = "--fix" ]; then
  # shellcheck disable=SC2086
  clang-format -i $files
  exit 0
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run -Werror $files; then
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
