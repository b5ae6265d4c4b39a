#!/usr/bin/env bash
# Builds the suite's libFuzzer targets with clang and runs each for a while.
#   run_fuzzers.sh BUILD_DIR SECONDS
# Every executable in BUILD_DIR whose name ends in _fuzz is run for SECONDS
# seconds; the script fails when any of them reports a finding (a crash, a
# sanitizer report, a leak, a timeout) or when none was built.
set -euo pipefail

if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ || "$2" -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build_dir=$1
seconds=$2
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

# The libraries get coverage instrumentation and the sanitizers; the fuzz
# targets themselves add -fsanitize=fuzzer (formletter/fuzz/CMakeLists.txt).
cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIGHTPOST_FUZZ=ON -DBRIGHTPOST_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# Build only the fuzz targets, so work in progress elsewhere cannot stop the run.
mapfile -t targets < <(cmake --build "$build_dir" --target help |
  sed -nE 's/^(\.\.\. )?([A-Za-z0-9_.+-]+_fuzz)(: .*)?$/\2/p' | sort -u)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "run_fuzzers: no target ending in _fuzz in $build_dir" >&2
  exit 1
fi
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

mapfile -t fuzzers < <(find "$build_dir" -type f -perm -u+x -name '*_fuzz' | sort)
failed=()
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  corpus="$build_dir/fuzz-corpus/$name"
  artifacts="$build_dir/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "run_fuzzers: $name for ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
      >"$artifacts/log.txt" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$artifacts/log.txt" || true
  else
    echo "run_fuzzers: $name FAILED; its log follows (findings in $artifacts)" >&2
    tail -n 60 "$artifacts/log.txt" >&2
    failed+=("$name")
  fi
done

echo "run_fuzzers: ${#fuzzers[@]} fuzz targets, ${#failed[@]} failed"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "run_fuzzers: failed: ${failed[*]}" >&2
  exit 1
fi
