#!/usr/bin/env bash
# Builds every fuzz target of the suite (the `fuzz` preset: clang, libFuzzer, ASan and
# UBSan), replays each target's committed seed corpus, then fuzzes each target.
#   scripts/run_fuzzers.sh [--build DIR] [--seconds N] [--runs N] [--jobs J] [--only NAMES]
#     --build DIR   the build folder (default: build-fuzz in the source tree)
#     --seconds N   fuzz each target for N seconds (default 20 when --runs is not given)
#     --runs N      fuzz each target for N executions (with --seconds: whichever comes first)
#     --jobs J      targets fuzzed at the same time (default: the number of processors)
#     --replay      only replay the seed corpora
#     --only NAMES  only these targets (names separated by blanks), in that order
# Prints the executions of each target. Fails when a target reports a finding (a crash,
# a sanitizer report, a leak, a timeout, running out of memory); the input that found it
# is kept in DIR/fuzz-artifacts/NAME/, the corpus it grew in DIR/fuzz-corpus/NAME/.
set -euo pipefail

usage() {
  sed -n '3,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
seconds=()
runs=()
jobs=$(nproc 2>/dev/null || echo 2)
replay_only=0
only=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --seconds) [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; seconds=(-max_total_time="$2"); shift 2 ;;
    --runs) [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; runs=(-runs="$2"); shift 2 ;;
    --jobs) [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; jobs=$2; shift 2 ;;
    --replay) replay_only=1; shift ;;
    --only) only=$2; shift 2 ;;
    *) usage ;;
  esac
done
build=$(mkdir -p "$build" && cd "$build" && pwd)
if [[ ${#seconds[@]} -eq 0 && ${#runs[@]} -eq 0 ]]; then seconds=(-max_total_time=20); fi
limit=("${seconds[@]}" "${runs[@]}")

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --parallel "$jobs" --target fuzzers

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

mapfile -t targets <"$build/fuzz-targets.tsv"
if [[ -n $only ]]; then
  all=("${targets[@]}")
  targets=()
  for wanted in $only; do
    found=0
    for line in "${all[@]}"; do
      if [[ ${line%%$'\t'*} == "$wanted" ]]; then targets+=("$line"); found=1; fi
    done
    [[ $found -eq 1 ]] || { echo "run_fuzzers: no fuzz target $wanted" >&2; exit 2; }
  done
fi
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "run_fuzzers: no fuzz target in $build" >&2
  exit 1
fi

# One target: the seeds replayed, then (unless --replay) fuzzing from the seeds and the
# corpus of earlier runs. Writes one result line to DIR/fuzz-artifacts/NAME/result.
fuzz_one() {
  local name=$1 binary=$2 seeds=$3
  local artifacts=$build/fuzz-artifacts/$name corpus=$build/fuzz-corpus/$name
  mkdir -p "$artifacts" "$corpus"
  rm -f "$artifacts/result"
  if ! "$binary" -runs=0 -timeout=10 -rss_limit_mb=2048 "$seeds" >"$artifacts/replay.log" 2>&1; then
    echo "$name FAILED replaying its seeds (see $artifacts/replay.log)" >"$artifacts/result"
    return
  fi
  if [[ $replay_only -eq 1 ]]; then
    echo "$name seeds replayed" >"$artifacts/result"
    return
  fi
  if "$binary" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$artifacts/log.txt" 2>&1; then
    local runs
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$artifacts/log.txt")
    echo "$name ${runs:-?} executions" >"$artifacts/result"
  else
    echo "$name FAILED (see $artifacts/log.txt)" >"$artifacts/result"
  fi
}

running=0
for line in "${targets[@]}"; do
  IFS=$'\t' read -r name binary seeds <<<"$line"
  fuzz_one "$name" "$binary" "$seeds" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for line in "${targets[@]}"; do
  IFS=$'\t' read -r name _ _ <<<"$line"
  result=$(cat "$build/fuzz-artifacts/$name/result" 2>/dev/null || echo "$name FAILED (no result)")
  echo "run_fuzzers: $result"
  if [[ $result == *FAILED* ]]; then
    failed=$((failed + 1))
    tail -n 40 "$build/fuzz-artifacts/$name/log.txt" "$build/fuzz-artifacts/$name/replay.log" \
      2>/dev/null >&2 || true
  fi
done
echo "run_fuzzers: ${#targets[@]} fuzz targets, $failed failed"
[[ $failed -eq 0 ]]
