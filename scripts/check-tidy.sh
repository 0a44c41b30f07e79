#!/bin/sh
# Fails when clang-tidy warns about a source under src/, and prints the warnings. Runs Debian 12's
# clang-tidy 14 with the root's .clang-tidy, one process per core, with the compiler flags of
# build/release/compile_commands.json (without GCC's precompiled header); a source that build
# leaves out (the noqt one) gets the flags of its neighbours. Options are passed on to
# clang-tidy, e.g.
#   scripts/check-tidy.sh --checks=-clang-analyzer-*
set -eu
cd "$(dirname "$0")/.."
# Configuring writes all that the sources need beyond the system's headers: the compile commands
# and generated/common/Version.h. Nothing is compiled.
./scripts/build.sh release build.ninja >/dev/null
logs=$(mktemp -d)
commands=$(mktemp -d)
trap 'rm -rf "$logs" "$commands"' EXIT
# A built tree holds GCC's precompiled header, which clang cannot read: the sources are parsed
# without it, as they include what they use.
sed -e 's# -Winvalid-pch##g' -e 's# -include [^ "]*/cmake_pch\.hxx##g' build/release/compile_commands.json \
  >"$commands/compile_commands.json"
# shellcheck disable=SC2016 # the inner script expands its own arguments
git ls-files -z 'src/*.cpp' | xargs -0 -P "$(nproc)" -I '{}' sh -c '
  logs=$1; commands=$2; source=$3; shift 3
  log="$logs/$(printf %s "$source" | tr / _)"
  if ! clang-tidy-14 -p "$commands" --quiet --warnings-as-errors="*" "$@" "$source" >"$log" 2>&1; then
    mv "$log" "$log.failed"
  fi
' check-tidy "$logs" "$commands" '{}' "$@"
failed=$(find "$logs" -name '*.failed' | sort)
if [ -n "$failed" ]; then
  # shellcheck disable=SC2086
  grep -hv ' warnings\? \(generated\|treated as errors\)\.$' $failed >&2 || true
  echo "check-tidy: clang-tidy warns about $(echo "$failed" | wc -l) of the sources under src/" >&2
  exit 1
fi
echo "check-tidy: $(find "$logs" -type f | wc -l) sources clean"
