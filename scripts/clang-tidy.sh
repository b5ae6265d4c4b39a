#!/usr/bin/env bash
# Runs clang-tidy 14 with the tree's .clang-tidy over every source file a build compiles
# (its compile_commands.json; the headers of the tree are checked through them). Fails
# on any finding.
#   scripts/clang-tidy.sh [BUILD_DIR] [JOBS]     (default: build, the number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=${2:-$(nproc)}
database=$build/compile_commands.json
if [[ ! -f $database ]]; then
  echo "clang-tidy.sh: no $database; configure the build first (cmake --preset dev)" >&2
  exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

# The sources of the tree the build compiles (not the build's own generated files).
mapfile -t files < <(sed -nE 's/^ *"file": "(.*)",?$/\1/p' "$database" |
  grep -E "^$root/" | grep -vE "^$root/build[^/]*/" | sort -u)
if [[ ${#files[@]} -eq 0 ]]; then
  echo "clang-tidy.sh: no source of $root in $database" >&2
  exit 2
fi
echo "clang-tidy.sh: ${#files[@]} files" >&2
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet
