# Shared pieces of the million-record benchmarks (sourced by bench/*_bench.sh).
# shellcheck shell=bash
# A benchmark runs a real binary in a real terminal (tmux), times it (bench/timeit.c, or
# GNU time: wall seconds, CPU seconds and peak resident memory), times `cp` of the same bytes in
# the same run, and prints one line: the figures and their ratio.
#
#   source "$(dirname "$0")/bench_lib.sh"
#   bench_init "$BUILD_DIR"            # sets BENCH_BIN, BENCH_TMP; sources tests/e2e/tmux_lib.sh
#   cp_s=$(bench_cp_seconds file...)   # best of three copies into BENCH_TMP
#   cp_s=$(bench_cp_seconds_once file...)  # one copy, for runs interleaved with the program's
#   floor_s=$(bench_floor_seconds file...)  # reading the files from the page cache (dd)
#   target=$(bench_target ONE ALL)     # the target of this run's processors
#   bench_report NAME PROG_SECONDS PROG_PEAK_KIB CP_SECONDS [TARGET_RATIO]
#
# BENCH_CORES=one runs every program and every cp on one processor (taskset -c 0, or the
# processor BENCH_CORE names); BENCH_CORES=all (the default) leaves them all. bench_pin is
# the command prefix, and bench_time_prefix includes it; each report's name says which.
# Before bench_report, BENCH_CPU (the program's CPU seconds, user and system), BENCH_THREADS
# (the most threads it ran at once) and
# BENCH_FLOOR (the read floor of the files the job reads; BENCH_FLOOR_TARGET the most the
# job may take against it, for a job that writes little) may be set: the report prints
# them, and judges the ratio to the floor against its target. BENCH_PEAK_LIMIT_KIB is the
# most memory the job may take (16 MiB unless set).
#
# With BENCH_RESULTS set to a file, each report adds a row to it for bench/run_benchmarks.sh's
# closing table: "row|NAME|CORES|SECONDS|CPU|CP|TARGET|PEAK_KIB|PEAK_LIMIT_KIB|FLOOR|FLOOR_TARGET|THREADS"
# (CORES one or all; a figure not measured or with no target is "-"), and bench_result adds
# "fig|NAME|CORES|VALUE|TARGET" for a further figure with its target (against GNU sort, gawk,
# the peak at another length). A report whose name starts with a blank (a yardstick's, such
# as gawk's) adds no row.

BENCH_PEAK_LIMIT_KIB=${BENCH_PEAK_LIMIT_KIB:-16384}
BENCH_CORES=${BENCH_CORES:-all}
BENCH_CORE=${BENCH_CORE:-0}
BENCH_CPU=""
BENCH_THREADS=""
BENCH_FLOOR=""
BENCH_FLOOR_TARGET=""

# The prefix that runs a command on the processors of this run.
bench_pin() { [[ $BENCH_CORES == one ]] && printf 'taskset -c %s ' "$BENCH_CORE"; return 0; }
# " [one core]" or " [all cores]", for the names of the figures.
bench_cores_label() { [[ $BENCH_CORES == one ]] && echo " [one core]" || echo " [all cores]"; }
# bench_target ONE ALL: ONE on one processor, ALL on all of them.
bench_target() { [[ $BENCH_CORES == one ]] && echo "$1" || echo "$2"; }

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
  # The timer: bench/timeit.c, to the microsecond; GNU time (to the hundredth) without a
  # C compiler.
  BENCH_TIMEIT=""
  if cc -O2 -Wall -Wextra -Werror -pthread -o "$BENCH_TMP/timeit" "$here/timeit.c" 2>/dev/null; then
    BENCH_TIMEIT=$BENCH_TMP/timeit
  else
    echo "bench: no C compiler for bench/timeit.c: GNU time's figures, to the hundredth" >&2
  fi
  return 0
}

# bench_need_room LISTS: ends the benchmark, said so, unless the folder of its files has
# room for LISTS times the list's files (BENCH_RECORDS records of 265 bytes with their user
# fields) and 2 GiB to spare for the other programs of the machine: a full disk would fail
# this run and theirs.
bench_need_room() {
  local free_kib need_kib
  free_kib=$(df -Pk "$BENCH_TMP" | awk 'NR == 2 { print $4 }')
  need_kib=$(echo "$1 * $BENCH_RECORDS * 265 / 1024 + 2 * 1024 * 1024" | bc)
  ((free_kib >= need_kib)) && return 0
  echo "$(basename "$0"): $((free_kib >> 20)) GiB free on $BENCH_TMP; $((need_kib >> 20)) GiB needed at $BENCH_RECORDS records" >&2
  exit 1
}

# bench_sync PATH...: the files (and the files in the folders) written out to the disk:
# fsync of each, so that the figure never waits for what other programs of the machine
# wrote to the same file system (as sync -f would).
bench_sync() { find "$@" -type f -print0 | xargs -0r sync --; }

# Seconds to copy the files (same bytes the program reads) to BENCH_TMP, once, synced.
bench_cp_seconds_once() {
  rm -f "$BENCH_TMP"/cp.*
  sync -f "$BENCH_TMP" 2>/dev/null || true
  local start end i=0
  start=$(date +%s.%N)
  for f in "$@"; do $(bench_pin) cp "$f" "$BENCH_TMP/cp.$i"; i=$((i + 1)); done
  sync -- "$BENCH_TMP"/cp.*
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

# Seconds to read the files from the page cache and throw the bytes away (dd of a file in
# 1 MiB blocks; cat of several, in one process, so that starting a program for each of
# many small files is not in the figure), best of three after a read that fills the
# cache: the least any job that reads them can take.
bench_floor_seconds() {
  local best="" t start
  cat -- "$@" >/dev/null
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    if (($# == 1)); then
      $(bench_pin) dd if="$1" of=/dev/null bs=1M status=none
    else
      $(bench_pin) cat -- "$@" >/dev/null
    fi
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

# The command prefix (shell text) that makes the timer write "SECONDS PEAK_KIB USER_S
# SYSTEM_S THREADS" into FILE (THREADS: the most the program ran at once; not with GNU
# time), and runs the command on this run's processors.
bench_time_prefix() {
  if [[ -n $BENCH_TIMEIT ]]; then
    printf '%q -o %q %s' "$BENCH_TIMEIT" "$1" "$(bench_pin)"
  else
    printf '/usr/bin/time -f "%%e %%M %%U %%S" -o %q %s' "$1" "$(bench_pin)"
  fi
}

# bench_time FILE COMMAND...: runs the command on this run's processors, its figures as
# bench_time_prefix has them in FILE.
bench_time() {
  local file=$1
  shift
  if [[ -n $BENCH_TIMEIT ]]; then
    # shellcheck disable=SC2046  # bench_pin is a prefix of words
    "$BENCH_TIMEIT" -o "$file" $(bench_pin) "$@"
  else
    # shellcheck disable=SC2046
    /usr/bin/time -f "%e %M %U %S" -o "$file" $(bench_pin) "$@"
  fi
}

# bench_read_time FILE: sets secs, kib, BENCH_CPU and BENCH_THREADS from a file
# bench_time_prefix wrote.
bench_read_time() {
  local u sy
  read -r secs kib u sy BENCH_THREADS <"$1"
  BENCH_CPU=$(echo "$u + $sy" | bc -l)
}

# bench_most A B: the greater of two thread counts (either may be empty).
bench_most() {
  if [[ -z $1 ]] || { [[ -n $2 ]] && (($2 > $1)); }; then echo "$2"; else echo "$1"; fi
}

# bench_result NAME VALUE TARGET: a further figure and the most it may be, for the closing
# table (NAME without the processors: the row says which).
bench_result() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  printf 'fig|%s|%s|%s|%s\n' "$1" "$BENCH_CORES" "$2" "$3" >>"$BENCH_RESULTS"
}

bench_report() {
  local name=$1 secs=$2 kib=$3 cp=$4 target=${5:-}
  local ratio extra="" label
  label=$(bench_cores_label)
  ratio=$(echo "scale=2; $secs / ($cp + 0.0005)" | bc -l)
  [[ -n $BENCH_CPU ]] && extra+=$(printf ', CPU %.3f s (%.2fx cp)' "$BENCH_CPU" \
    "$(echo "$BENCH_CPU / ($cp + 0.0005)" | bc -l)")
  [[ -n $BENCH_THREADS ]] && extra+=", $BENCH_THREADS threads at most"
  if [[ -n $BENCH_FLOOR ]]; then
    local floor_ratio
    floor_ratio=$(echo "scale=2; $secs / ($BENCH_FLOOR + 0.00005)" | bc -l)
    extra+=$(printf '; read floor %.4f s, %.2fx it' "$BENCH_FLOOR" "$floor_ratio")
    [[ -n $BENCH_FLOOR_TARGET ]] && extra+=" (target $BENCH_FLOOR_TARGET)"
  fi
  printf '%s%s: %.3f s, peak %.1f MiB (bound %s MiB); cp %.3f s; ratio %.2f%s%s\n' "$name" "$label" \
    "$secs" "$(echo "$kib / 1024" | bc -l)" "$((BENCH_PEAK_LIMIT_KIB / 1024))" "$cp" "$ratio" \
    "${target:+ (target $target)}" "$extra"
  if [[ -n ${BENCH_RESULTS:-} && $name != " "* ]]; then
    printf 'row|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n' "$name" "$BENCH_CORES" "$secs" \
      "${BENCH_CPU:--}" "$cp" "${target:--}" "$kib" "$BENCH_PEAK_LIMIT_KIB" "${BENCH_FLOOR:--}" \
      "${BENCH_FLOOR_TARGET:--}" "${BENCH_THREADS:--}" >>"$BENCH_RESULTS"
  fi
  BENCH_CPU="" BENCH_THREADS="" BENCH_FLOOR="" BENCH_FLOOR_TARGET=""
}
