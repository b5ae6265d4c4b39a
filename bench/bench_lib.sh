# Shared pieces of the million-record benchmarks (sourced by bench/*_bench.sh).
# shellcheck shell=bash
# A benchmark runs a real binary in a real terminal (tmux), times it with GNU time
# (wall seconds and peak resident memory), times `cp` of the same bytes in the same
# run, and prints one line: the figures and their ratio.
#
#   source "$(dirname "$0")/bench_lib.sh"
#   bench_init "$BUILD_DIR"            # sets BENCH_BIN, BENCH_TMP; sources tests/e2e/tmux_lib.sh
#   cp_s=$(bench_cp_seconds file...)   # best of three copies into BENCH_TMP
#   cp_s=$(bench_cp_seconds_once file...)  # one copy, for runs interleaved with the program's
#   bench_report NAME PROG_SECONDS PROG_PEAK_KIB CP_SECONDS [TARGET_RATIO]
#
# With BENCH_RESULTS set to a file, bench_report (given a target) and bench_result add a
# line "VALUE TARGET NAME" to it for each figure that has a target: bench/run_benchmarks.sh
# reads them for its closing line. Every report with a target also checks the peak memory
# against BENCH_PEAK_LIMIT_KIB (16 MiB).

BENCH_PEAK_LIMIT_KIB=${BENCH_PEAK_LIMIT_KIB:-16384}

bench_init() {
  BENCH_BUILD=$(cd "$1" && pwd)
  BENCH_BIN="$BENCH_BUILD/bin"
  BENCH_TMP=$(mktemp -d /tmp/brightpost-bench.XXXXXX)
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  # The tmux helpers set their own exit trap; ours runs theirs too.
  # shellcheck source=/dev/null
  source "$here/../tests/e2e/tmux_lib.sh" "$BENCH_BIN"
  trap 'rm -rf "$BENCH_TMP"; e2e_cleanup' EXIT
  return 0
}

# Seconds to copy the files (same bytes the program reads) to BENCH_TMP, once, synced.
bench_cp_seconds_once() {
  rm -f "$BENCH_TMP"/cp.*
  sync -f "$BENCH_TMP" 2>/dev/null || true
  local start end i=0
  start=$(date +%s.%N)
  for f in "$@"; do cp "$f" "$BENCH_TMP/cp.$i"; i=$((i + 1)); done
  sync -f "$BENCH_TMP" 2>/dev/null || true
  end=$(date +%s.%N)
  rm -f "$BENCH_TMP"/cp.*
  printf '%.3f\n' "$(echo "$end - $start" | bc -l)"
}

# Best of three: seconds to copy the files to BENCH_TMP.
bench_cp_seconds() {
  local best="" t
  for _ in 1 2 3; do
    t=$(bench_cp_seconds_once "$@")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f\n' "$best"
}

# A sample list: bench_sample --dir DIR --name NAME --records N [options], through the
# suite's command (or the stand-alone tool of builds from before it).
bench_sample() {
  if [ -x "$BENCH_BIN/brightpost" ]; then
    "$BENCH_BIN/brightpost" sample "$@"
  else
    "$BENCH_BIN/brightpost-sample" "$@"
  fi
}

# The command prefix that makes GNU time write "SECONDS PEAK_KIB" into FILE.
bench_time_prefix() { printf '/usr/bin/time -f "%%e %%M" -o %q' "$1"; }

# bench_result NAME VALUE TARGET: a figure and the most it may be, for the closing line.
bench_result() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  printf '%s %s %s\n' "$2" "$3" "$1" >>"$BENCH_RESULTS"
}

bench_report() {
  local name=$1 secs=$2 kib=$3 cp=$4 target=${5:-}
  local ratio
  ratio=$(echo "scale=2; $secs / ($cp + 0.0005)" | bc -l)
  if [ -n "$target" ]; then
    printf '%s: %.3f s, peak %.1f MiB; cp %.3f s; ratio %.2f (target %s)\n' "$name" "$secs" \
      "$(echo "$kib / 1024" | bc -l)" "$cp" "$ratio" "$target"
    bench_result "$name: time against cp" "$ratio" "$target"
    bench_result "$name: peak MiB" "$(echo "scale=1; $kib / 1024" | bc -l)" \
      "$(echo "scale=1; $BENCH_PEAK_LIMIT_KIB / 1024" | bc -l)"
  else
    printf '%s: %.3f s, peak %.1f MiB; cp %.3f s; ratio %.2f\n' "$name" "$secs" \
      "$(echo "$kib / 1024" | bc -l)" "$cp" "$ratio"
  fi
}
