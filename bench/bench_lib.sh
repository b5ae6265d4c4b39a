# Shared pieces of the million-record benchmarks (sourced by bench/*_bench.sh).
# shellcheck shell=bash
# A benchmark runs a real binary in a real terminal (tmux), times it with GNU time
# (wall seconds, CPU seconds and peak resident memory), times `cp` of the same bytes in
# the same run, and prints one line: the figures and their ratio.
#
#   source "$(dirname "$0")/bench_lib.sh"
#   bench_init "$BUILD_DIR"            # sets BENCH_BIN, BENCH_TMP; sources tests/e2e/tmux_lib.sh
#   cp_s=$(bench_cp_seconds file...)   # best of three copies into BENCH_TMP
#   cp_s=$(bench_cp_seconds_once file...)  # one copy, for runs interleaved with the program's
#   floor_s=$(bench_floor_seconds file...)  # reading the files from the page cache (dd)
#   bench_report NAME PROG_SECONDS PROG_PEAK_KIB CP_SECONDS [TARGET_RATIO]
#
# BENCH_CORES=one runs every program and every cp on one processor (taskset -c 0);
# BENCH_CORES=all (the default) leaves them all. bench_pin is the command prefix, and
# bench_time_prefix includes it; each report's name says which. Before bench_report,
# BENCH_CPU (the program's CPU seconds, user and system) and BENCH_FLOOR (the read
# floor, for a job that writes little; BENCH_FLOOR_TARGET its target ratio) may be set:
# the report prints them, and judges the ratio to the floor against its target.
#
# With BENCH_RESULTS set to a file, bench_report (given a target) and bench_result add a
# line "VALUE TARGET NAME" to it for each figure that has a target: bench/run_benchmarks.sh
# reads them for its closing line. Every report with a target also checks the peak memory
# against BENCH_PEAK_LIMIT_KIB (16 MiB).

BENCH_PEAK_LIMIT_KIB=${BENCH_PEAK_LIMIT_KIB:-16384}
BENCH_CORES=${BENCH_CORES:-all}
BENCH_CPU=""
BENCH_FLOOR=""
BENCH_FLOOR_TARGET=""

# The prefix that runs a command on the processors of this run.
bench_pin() { [[ $BENCH_CORES == one ]] && printf 'taskset -c 0 '; return 0; }
# " [one core]" or " [all cores]", for the names of the figures.
bench_cores_label() { [[ $BENCH_CORES == one ]] && echo " [one core]" || echo " [all cores]"; }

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
  for f in "$@"; do $(bench_pin) cp "$f" "$BENCH_TMP/cp.$i"; i=$((i + 1)); done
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

# Seconds to read the files from the page cache and throw the bytes away (dd, 1 MiB
# blocks), best of three after a read that fills the cache: the least any job that reads
# them can take.
bench_floor_seconds() {
  local best="" t start f
  cat "$@" >/dev/null
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    for f in "$@"; do $(bench_pin) dd if="$f" of=/dev/null bs=1M status=none; done
    t=$(echo "$(date +%s.%N) - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.4f\n' "$best"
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

# The command prefix that makes GNU time write "SECONDS PEAK_KIB USER_S SYSTEM_S" into
# FILE, and runs the command on this run's processors.
bench_time_prefix() { printf '/usr/bin/time -f "%%e %%M %%U %%S" -o %q %s' "$1" "$(bench_pin)"; }

# bench_read_time FILE: sets secs, kib and BENCH_CPU from a file bench_time_prefix wrote.
bench_read_time() {
  local u sy
  read -r secs kib u sy <"$1"
  BENCH_CPU=$(echo "$u + $sy" | bc -l)
}

# bench_result NAME VALUE TARGET: a figure and the most it may be, for the closing line.
bench_result() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  printf '%s %s %s\n' "$2" "$3" "$1" >>"$BENCH_RESULTS"
}

bench_report() {
  local name=$1 secs=$2 kib=$3 cp=$4 target=${5:-}
  local ratio extra=""
  name="$name$(bench_cores_label)"
  ratio=$(echo "scale=2; $secs / ($cp + 0.0005)" | bc -l)
  [[ -n $BENCH_CPU ]] && extra+=$(printf ', CPU %.3f s (%.2fx cp)' "$BENCH_CPU" \
    "$(echo "$BENCH_CPU / ($cp + 0.0005)" | bc -l)")
  if [[ -n $BENCH_FLOOR ]]; then
    local floor_ratio
    floor_ratio=$(echo "scale=2; $secs / ($BENCH_FLOOR + 0.00005)" | bc -l)
    extra+=$(printf '; read floor %.4f s, %.2fx it' "$BENCH_FLOOR" "$floor_ratio")
    [[ -n $BENCH_FLOOR_TARGET ]] && extra+=" (target $BENCH_FLOOR_TARGET)" &&
      bench_result "$name: time against the read floor" "$floor_ratio" "$BENCH_FLOOR_TARGET"
  fi
  if [ -n "$target" ]; then
    printf '%s: %.3f s, peak %.1f MiB; cp %.3f s; ratio %.2f (target %s)%s\n' "$name" "$secs" \
      "$(echo "$kib / 1024" | bc -l)" "$cp" "$ratio" "$target" "$extra"
    bench_result "$name: time against cp" "$ratio" "$target"
    bench_result "$name: peak MiB" "$(echo "scale=1; $kib / 1024" | bc -l)" \
      "$(echo "scale=1; $BENCH_PEAK_LIMIT_KIB / 1024" | bc -l)"
  else
    printf '%s: %.3f s, peak %.1f MiB; cp %.3f s; ratio %.2f%s\n' "$name" "$secs" \
      "$(echo "$kib / 1024" | bc -l)" "$cp" "$ratio" "$extra"
  fi
  BENCH_CPU="" BENCH_FLOOR="" BENCH_FLOOR_TARGET=""
}
