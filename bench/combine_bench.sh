#!/usr/bin/env bash
# combine: two sample lists of RECORDS records each merged into a third through the
# real binary in tmux, against cp of both list data files in the same run.
#   bench/combine_bench.sh BUILD_DIR [RECORDS]
# Both figures include writing the new files out to the disk (cp's helper syncs after
# copying; the program's run is followed by the same sync). The names are typed ahead
# as soon as the name screen shows (bench/drive_lib.sh), so the run does not wait on the
# script. Like the copies, the merge is run three times from the same start and the best
# run counts. The target: 1.5 times cp, on one processor and on all; peak memory 16 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: combine_bench.sh BUILD_DIR [RECORDS]}
records=${2:-1000000}
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$build"
# shellcheck source=bench/drive_lib.sh
source "$here/drive_lib.sh"
export E2E_TIMEOUT=30
[[ -x $BENCH_BIN/combine ]] ||
  { echo "combine_bench: combine is not built in $build" >&2; exit 1; }

# Two lists, the merged one and cp's copies of both.
BENCH_RECORDS=$records bench_need_room 6.5
work=$BENCH_TMP/work
mkdir -p "$work"
bench_sample --dir "$work" --name FIRST --records "$records" --seed 11 \
  --path-blank --current >/dev/null
bench_sample --dir "$work" --name SECOND --records "$records" --seed 12 \
  --path-blank >/dev/null
sync -f "$work"

# The same copies without the sync, best of three, for the figure without the disk.
cp_nosync_s=
for _ in 1 2 3; do
  start=$(date +%s.%N)
  $(bench_pin) cp "$work/FIRST.m" "$BENCH_TMP/nosync.1" &&
    $(bench_pin) cp "$work/SECOND.m" "$BENCH_TMP/nosync.2"
  t=$(echo "$(date +%s.%N) - $start" | bc -l)
  rm -f "$BENCH_TMP"/nosync.*
  sync -f "$BENCH_TMP"
  if [[ -z $cp_nosync_s ]] || (($(echo "$t < $cp_nosync_s" | bc -l))); then cp_nosync_s=$t; fi
done

cp "$work/mfnames.mai" "$BENCH_TMP/mfnames.mai"
cp "$work/current.mai" "$BENCH_TMP/current.mai"
expected=$(($(stat -c %s "$work/FIRST.m") + 240 * $(python3 -c '
import sys
kept = 0
with open(sys.argv[1], "rb") as f:  # a block at a time: a 10M list is 2.4 GB
    while block := f.read(240 * 65536):
        kept += sum(1 for i in range(0, len(block) - 239, 240) if block[i] != ord("D"))
print(kept)' "$work/SECOND.m")))

# One merge from the same starting point: the table and current.mai as generated, no
# MERGED files. Sets run_s, sync_s and peak_kib.
timing=$BENCH_TMP/combine.time
# shellcheck disable=SC2034  # read by e2e_start_shell (tmux_lib.sh)
E2E_WORK=$work
merge_once() {
  cp "$BENCH_TMP/mfnames.mai" "$BENCH_TMP/current.mai" "$work/"
  rm -f "$work"/MERGED.*
  sync -f "$work"
  rm -f "$timing"
  DRIVE_PREFIX=$(bench_time_prefix "$timing") drive_combine "$BENCH_BIN" FIRST SECOND MERGED
  local sync_start
  sync_start=$(date +%s.%N)
  bench_sync "$work"
  sync_s=$(echo "$(date +%s.%N) - $sync_start" | bc -l)
  local u sy
  read -r run_s peak_kib u sy run_threads <"$timing"
  cpu_s=$(echo "$u + $sy" | bc -l)
  [[ $(stat -c %s "$work/MERGED.m") == "$expected" ]] ||
    { echo "combine_bench: MERGED.m has $(stat -c %s "$work/MERGED.m") bytes, expected $expected" >&2; exit 1; }
  [[ $(cat "$work/current.mai") == "MERGED  " ]] || { echo "combine_bench: not current" >&2; exit 1; }
}

# Best of three, as the copies are.
# Each merge follows a cp of both lists (interleaved); the best of each counts.
best_total='' best_run='' best_sync='' peak_max=0 cp_s=''
for _ in 1 2 3; do
  c=$(bench_cp_seconds_once "$work/FIRST.m" "$work/SECOND.m")
  if [[ -z $cp_s ]] || (($(echo "$c < $cp_s" | bc -l))); then cp_s=$c; fi
  merge_once
  total=$(echo "$run_s + $sync_s" | bc -l)
  if [[ -z $best_total ]] || (($(echo "$total < $best_total" | bc -l))); then
    best_total=$total best_run=$run_s best_sync=$sync_s best_cpu=$cpu_s
  fi
  threads=$(bench_most "${threads:-}" "${run_threads:-}")
  ((peak_kib > peak_max)) && peak_max=$peak_kib
done

BENCH_CPU=$best_cpu BENCH_THREADS=${threads:-}
BENCH_FLOOR=$(bench_floor_seconds "$work/FIRST.m" "$work/FIRST.um" "$work/SECOND.m" "$work/SECOND.um")
# The target: 1.5 times cp, on one processor and on all.
bench_report "combine, two lists ($records records each)" "$best_total" "$peak_max" "$cp_s" 1.5
printf '  of which the run %.3f s and the sync %.3f s; without the syncs: cp %.3f s, ratio %.2f\n' \
  "$best_run" "$best_sync" "$cp_nosync_s" "$(echo "$best_run / ($cp_nosync_s + 0.0005)" | bc -l)"
