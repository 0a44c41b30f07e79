#!/bin/sh
# Fails when clang-tidy warns about a source under src/, and prints the warnings. Runs Debian 12's
# clang-tidy 14 with the root's .clang-tidy, one process per core, with the compiler flags of
# build/release/compile_commands.json; a source that build leaves out (the noqt one) gets the
# flags of its neighbours. Options are passed on to clang-tidy, e.g.
#   scripts/check-tidy.sh --checks=-clang-analyzer-*
set -eu
cd "$(dirname "$0")/.."
# Configuring writes all that the sources need beyond the system's headers: the compile commands
# and generated/common/Version.h. Nothing is compiled.
./scripts/build.sh release build.ninja >/dev/null
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# shellcheck disable=SC2016 # the inner script expands its own arguments
git ls-files -z 'src/*.cpp' | xargs -0 -P "$(nproc)" -I '{}' sh -c '
  logs=$1; source=$2; shift 2
  log="$logs/$(printf %s "$source" | tr / _)"
  if ! clang-tidy-14 -p build/release --quiet --warnings-as-errors="*" "$@" "$source" >"$log" 2>&1; then
    mv "$log" "$log.failed"
  fi
' check-tidy "$logs" '{}' "$@"
failed=$(find "$logs" -name '*.failed' | sort)
if [ -n "$failed" ]; then
  # shellcheck disable=SC2086
  grep -hv ' warnings\? \(generated\|treated as errors\)\.$' $failed >&2 || true
  echo "check-tidy: clang-tidy warns about $(echo "$failed" | wc -l) of the sources under src/" >&2
  exit 1
fi
echo "check-tidy: $(find "$logs" -type f | wc -l) sources clean"
