#!/usr/bin/env bash
# Runs every million-record benchmark against a release build.
#   bench/run_benchmarks.sh [BUILD_DIR] [RECORDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
records=${2:-1000000}
if [ ! -x "$build/bin/brightpost" ]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIGHTPOST_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
for bench in "$here"/*_bench.sh; do
  [ -e "$bench" ] || continue
  bash "$bench" "$build" "$records"
done
