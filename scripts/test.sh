#!/usr/bin/env bash
# Builds the suite and runs every test (unit and end-to-end in tmux).
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
# Installs what a fresh machine lacks from Debian's packages first (install-deps.sh test;
# needs root or sudo). The build tree (build/ unless named) is the tests' own: tools/demo.sh
# builds in build-release/, so neither rebuilds what the other built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true

"$root/scripts/install-deps.sh" test

jobs=$(nproc)
cmake -S "$root" -B "$build" -DBRIGHTPOST_WERROR=ON "$@"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
