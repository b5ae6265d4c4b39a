#!/usr/bin/env bash
# The ZIP+4 coding exchange on a sample list of RECORDS records, through the real binaries
# in tmux: encout (the list into NAME.zip), encin (the coded NAME.zip back into the list,
# option N), diskout (the list onto ceil(RECORDS / 2400) diskettes) and diskin (the coded
# diskettes back), each against cp of the same list file in the same run, with its CPU
# time and peak memory (bound 16 MiB). The targets, on one processor and on all: encout
# and diskout 1.5 times cp; encin and diskin, which rewrite every record in place through
# the list's rollback journal, 2 and 1.5.
#   bench/exchange_bench.sh BUILD_DIR [RECORDS]
# Every figure includes writing its output to the disk: cp's helper syncs after copying,
# and each program's run is followed by the same sync. Like cp's, each figure is the best
# of three runs. The coder gives every line a new ZIP+4 add-on, carrier route and slush
# code, and the list is put back as it was generated before every run of an import, so
# that every run rewrites every record (checked after each run). All keys, the diskette
# prompts' included, are typed ahead as soon as the first screen shows (the terminal
# queues them; bench/drive_lib.sh), so the program never waits at a prompt: no pause for
# the user is in its time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: exchange_bench.sh BUILD_DIR [RECORDS]}
records=${2:-1000000}
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$build"
# shellcheck source=bench/drive_lib.sh
source "$here/drive_lib.sh"
export E2E_TIMEOUT=30
for program in encout encin diskout diskin; do
  [[ -x $BENCH_BIN/$program ]] ||
    { echo "exchange_bench: $program is not built in $build" >&2; exit 1; }
done

# The list, its copy as generated, cp's copy, and NAME.zip, its coded copy and the
# diskettes (148 bytes a record each).
BENCH_RECORDS=$records bench_need_room 5.5
work=$BENCH_TMP/work
mkdir -p "$work/A"
bench_sample --dir "$work" --name BENCH --records "$records" --seed 21 \
  --path-blank --current >/dev/null
cp "$work/BENCH.m" "$BENCH_TMP/pristine.m"
sync -f "$work"

# shellcheck disable=SC2034  # read by e2e_start_shell (tmux_lib.sh)
E2E_WORK=$work

# run_once PROGRAM ARG...: runs bench/drive_lib.sh's drive_PROGRAM under GNU time (its
# keys typed ahead as soon as its first screen shows), waits for its end, syncs what it
# may have written (the files of the folder, or those of SYNCED when it is set: an import
# of diskettes writes only the list, and a flush of each of the 417 diskettes it only
# read would be a fifth of its figure); sets run_s, sync_s, cpu_s and peak_kib.
run_once() {
  local name=$1 timing=$BENCH_TMP/$1.time
  shift
  sync -f "$work"
  rm -f "$timing"
  DRIVE_PREFIX=$(bench_time_prefix "$timing") "drive_$name" "$BENCH_BIN" "$@"
  local start u sy
  start=$(date +%s.%N)
  # shellcheck disable=SC2086  # SYNCED is a list of paths
  bench_sync ${SYNCED:-"$work"}
  sync_s=$(echo "$(date +%s.%N) - $start" | bc -l)
  read -r run_s peak_kib u sy run_threads <"$timing"
  cpu_s=$(echo "$u + $sy" | bc -l)
}

# run as run_once, three times (BEFORE_RUN, when set, is run before each), each after a cp
# of the list: the best total, and the best copy in cp_s.
# (AFTER_RUN, when set, is run after each run: the checks of what it wrote.)
run() {
  local best_total="" best_run best_sync best_peak best_cpu total c most=""
  cp_s=""
  for _ in 1 2 3; do
    c=$(bench_cp_seconds_once "$work/BENCH.m")
    if [[ -z $cp_s ]] || (($(echo "$c < $cp_s" | bc -l))); then cp_s=$c; fi
    [[ -n ${BEFORE_RUN:-} ]] && eval "$BEFORE_RUN"
    run_once "$@"
    [[ -n ${AFTER_RUN:-} ]] && eval "$AFTER_RUN"
    total=$(echo "$run_s + $sync_s" | bc -l)
    if [[ -z $best_total ]] || (($(echo "$total < $best_total" | bc -l))); then
      best_total=$total best_run=$run_s best_sync=$sync_s best_peak=$peak_kib best_cpu=$cpu_s
    fi
    most=$(bench_most "$most" "${run_threads:-}")
  done
  run_s=$best_run sync_s=$best_sync peak_kib=$best_peak cpu_s=$best_cpu run_threads=$most
}

# report NAME TARGET INPUT...: the report of the best run; the read floor is that of the
# files INPUT the job reads.
report() {
  local what=$1 target=$2
  shift 2
  BENCH_FLOOR=$(bench_floor_seconds "$@")
  BENCH_CPU=$cpu_s BENCH_THREADS=$run_threads
  bench_report "$what" "$(echo "$run_s + $sync_s" | bc -l)" "$peak_kib" "$cp_s" "$target"
  printf '  of which the run %.3f s and the sync %.3f s\n' "$run_s" "$sync_s"
}

# The list as generated, back in place (removed first: emptying a file that holds data
# waits for the disk to discard its blocks), and on the disk before the run.
restore_list() {
  rm -f "$work/BENCH.m"
  cp "$BENCH_TMP/pristine.m" "$work/BENCH.m"
  sync -f "$work"
}

# Every record of the list differs from the list as generated (each import must change
# every record, or its time is not that of a full rewrite).
every_record_changed() {
  python3 - "$BENCH_TMP/pristine.m" "$work/BENCH.m" "$1" <<'PY' || exit 1
import sys
before, after, name = sys.argv[1:4]
same = total = 0
with open(before, "rb") as a, open(after, "rb") as b:
    while True:
        x, y = a.read(240 * 65536), b.read(240 * 65536)
        if not x:
            break
        for i in range(0, len(x), 240):
            total += 1
            same += x[i:i + 240] == y[i:i + 240]
if same:
    sys.exit(f"exchange_bench: {name} left {same} of {total} records unchanged")
PY
}

# Outputs of an earlier run are removed first, as cp's helper removes its copies: on a
# file system mounted with "discard" (this one), emptying a file that holds data waits
# for the device to discard its blocks, which is not what is measured here.
# The targets, on one processor and on all: the exports 1.5 times cp; the imports rewrite
# the list in place through its rollback journal (crash-safe), every record changed: 2
# times cp on one processor, 1.5 on all.
rewrite_target=$(bench_target 2 1.5)
# --- encout ------------------------------------------------------------------------
# shellcheck disable=SC2016  # evaluated by run
BEFORE_RUN='rm -f "$work/BENCH.zip"' run encout
[[ $(stat -c %s "$work/BENCH.zip") == $((148 * (records + 1))) ]] ||
  { echo "exchange_bench: BENCH.zip has $(stat -c %s "$work/BENCH.zip") bytes" >&2; exit 1; }
report "encout export ($records records)" 1.5 "$work/BENCH.m"

# --- the coder: ZIP+4 add-on, carrier route and slush code on every line -----------
drive_code_exchange_file "$work/BENCH.zip" 1 >/dev/null
size_before=$(stat -c %s "$work/BENCH.m")
cp "$work/BENCH.zip" "$BENCH_TMP/coded.zip"

# --- encin, option N; the delete prompt's default deletes the file ------------------
# shellcheck disable=SC2016  # evaluated by run
BEFORE_RUN='restore_list; cp "$BENCH_TMP/coded.zip" "$work/BENCH.zip"' \
  AFTER_RUN='every_record_changed encin' run encin
[[ ! -e $work/BENCH.zip && $(stat -c %s "$work/BENCH.m") == "$size_before" ]] ||
  { echo "exchange_bench: encin left BENCH.zip or changed the list's length" >&2; exit 1; }
# The last record carries the last line's codes.
last=$(dd if="$work/BENCH.m" bs=240 skip=$((records - 1)) count=1 2>/dev/null | od -An -c -j 212 -N 4 | tr -d ' ')
[[ $last == "Z$(printf %03d $((records % 1000)))" ]] ||
  { echo "exchange_bench: the last record's route is '$last'" >&2; exit 1; }
report "encin import, every record changed ($records records)" "$rewrite_target" \
  "$BENCH_TMP/pristine.m" "$BENCH_TMP/coded.zip"

# --- diskout onto drive A ------------------------------------------------------------
diskettes=$(((records + 2399) / 2400))
# shellcheck disable=SC2016  # evaluated by run
BEFORE_RUN='rm -f "$work"/A/*' run diskout "$diskettes"
[[ -e $work/A/FILE$diskettes.FXD && ! -e $work/A/FILE$((diskettes + 1)).FXD ]] ||
  { echo "exchange_bench: diskout did not write $diskettes diskettes" >&2; exit 1; }
[[ $(cat "$work"/A/FILE*.FXD | wc -c) == $((148 * (records + diskettes))) ]] ||
  { echo "exchange_bench: the diskettes do not hold every record" >&2; exit 1; }
report "diskout export ($records records, $diskettes diskettes)" 1.5 "$work/BENCH.m"

# --- diskin from drive A: the diskettes diskout wrote, coded ----------------------------
next=1
for ((k = 1; k <= diskettes; k++)); do
  next=$(drive_code_exchange_file "$work/A/FILE$k.FXD" "$next")
done
# shellcheck disable=SC2016  # evaluated by run
SYNCED="$work/BENCH.m $work/BENCH.um" BEFORE_RUN='restore_list' \
  AFTER_RUN='every_record_changed diskin' run diskin "$diskettes"
last=$(dd if="$work/BENCH.m" bs=240 skip=$((records - 1)) count=1 2>/dev/null | od -An -c -j 212 -N 4 | tr -d ' ')
[[ $last == "Z$(printf %03d $((records % 1000)))" ]] ||
  { echo "exchange_bench: diskin left the last record's route '$last'" >&2; exit 1; }
report "diskin import, every record changed ($records records, $diskettes diskettes)" \
  "$rewrite_target" "$BENCH_TMP/pristine.m" "$work"/A/*
