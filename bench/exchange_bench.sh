#!/usr/bin/env bash
# The ZIP+4 coding exchange on a sample list of RECORDS records, through the real binaries
# in tmux: encout (the list into NAME.zip), encin (the coded NAME.zip back into the list,
# option N), diskout (the list onto ceil(RECORDS / 2400) diskettes) and diskin (the coded
# diskettes back), each against cp of the same list file in the same run, with its CPU
# time and peak memory.
#   bench/exchange_bench.sh BUILD_DIR [RECORDS]
# Every figure includes writing its output to the disk: cp's helper syncs after copying,
# and each program's run is followed by the same sync. Like cp's, each figure is the best
# of three runs. The coder gives every line a new ZIP+4 add-on, carrier route and slush
# code, and the list is put back as it was generated before every run of an import, so
# that every run rewrites every record (checked after the first run of each). All keys,
# the diskette prompts' included, are typed ahead as soon as the first screen shows (the
# terminal queues them), so the program never waits at a prompt: no pause for the user
# is in its time. The completion box drops 30 keys typed ahead, so 31 more are typed
# for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: exchange_bench.sh BUILD_DIR [RECORDS]}
records=${2:-1000000}
# shellcheck source=/dev/null
source "$here/bench_lib.sh"
bench_init "$build"
for program in encout encin diskout diskin; do
  [[ -x $BENCH_BIN/$program ]] ||
    { echo "exchange_bench: $program is not built in $build" >&2; exit 1; }
done

work=$BENCH_TMP/work
mkdir -p "$work/A"
bench_sample --dir "$work" --name BENCH --records "$records" --seed 21 \
  --path-blank --current >/dev/null
cp "$work/BENCH.m" "$BENCH_TMP/pristine.m"
sync -f "$work"

stubs=$BENCH_TMP/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\nexit 0\n' >"$stubs/utility"
chmod +x "$stubs/utility"
# shellcheck disable=SC2034  # read by e2e_start_shell (tmux_lib.sh)
E2E_WORK=$work

# The first screen's text, looked for without the e2e helpers' 30 ms naps, so that the
# time the program waits for the script stays small.
wait_first_screen() {
  local deadline=$((SECONDS + 20))
  until matches "$1"; do
    ((SECONDS < deadline)) || { screen_text >&2; echo "exchange_bench: no /$1/" >&2; exit 1; }
  done
}

box_keys=()
for _ in $(seq 31); do box_keys+=(Space); done

# run NAME FIRST_SCREEN KEY...: runs the program under GNU time, types the keys once its
# first screen shows, waits for its end, syncs; sets run_s, sync_s and peak_kib.
run_once() {
  local name=$1 first=$2 timing=$BENCH_TMP/$1.time
  shift 2
  sync -f "$work"
  e2e_start_shell "PATH=$(printf %q "$stubs"):\$PATH $(bench_time_prefix "$timing") $(printf %q "$BENCH_BIN/$name")"
  wait_first_screen "$first"
  # In calls of 500 keys at most: tmux refuses a longer command (diskout's 4,167 diskette
  # prompts at 10,000,000 records).
  local keys=("$@") i
  for ((i = 0; i < ${#keys[@]}; i += 500)); do send_keys "${keys[@]:i:500}"; done
  wait_exit 900
  [[ $E2E_STATUS == 0 ]] || { screen_text >&2; echo "exchange_bench: $name failed" >&2; exit 1; }
  local start u sy
  start=$(date +%s.%N)
  sync -f "$work"
  sync_s=$(echo "$(date +%s.%N) - $start" | bc -l)
  read -r run_s peak_kib u sy <"$timing"
  cpu_s=$(echo "$u + $sy" | bc -l)
}

# run as run_once, three times (BEFORE_RUN, when set, is run before each), each after a cp
# of the list: the best total, and the best copy in cp_s.
# (AFTER_FIRST, when set, is run after the first run: the checks of what it wrote.)
run() {
  local best_total="" best_run best_sync best_peak best_cpu total c round
  cp_s=""
  for round in 1 2 3; do
    c=$(bench_cp_seconds_once "$work/BENCH.m")
    if [[ -z $cp_s ]] || (($(echo "$c < $cp_s" | bc -l))); then cp_s=$c; fi
    [[ -n ${BEFORE_RUN:-} ]] && eval "$BEFORE_RUN"
    run_once "$@"
    [[ $round == 1 && -n ${AFTER_FIRST:-} ]] && eval "$AFTER_FIRST"
    total=$(echo "$run_s + $sync_s" | bc -l)
    if [[ -z $best_total ]] || (($(echo "$total < $best_total" | bc -l))); then
      best_total=$total best_run=$run_s best_sync=$sync_s best_peak=$peak_kib best_cpu=$cpu_s
    fi
  done
  run_s=$best_run sync_s=$best_sync peak_kib=$best_peak cpu_s=$best_cpu
}

report() {
  local what=$1 target=$2
  BENCH_CPU=$cpu_s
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

# code FILE FIRST: the outside coder's work on one exchange file: on each line from the
# caption on, a ZIP+4 add-on, a carrier route the generator never writes and the slush
# code, numbered on from line FIRST; prints the next number.
code() {
  perl -e '
    my ($path, $n) = @ARGV;
    open(my $in, "<:raw", $path) or die; open(my $out, ">:raw", "$path.coded") or die;
    local $/ = "\r\n"; my $first = 1;
    while (my $line = <$in>) {
      if ($first) { $first = 0; } else {
        substr($line, 129, 4) = sprintf("%04d", $n % 10000);
        substr($line, 136, 4) = sprintf("Z%03d", $n % 1000);
        substr($line, 143, 2) = "12";
        $n++;
      }
      print $out $line;
    }
    print "$n\n";' "$1" "$2"
  mv "$1.coded" "$1"
}

# Outputs of an earlier run are removed first, as cp's helper removes its copies: on a
# file system mounted with "discard" (this one), emptying a file that holds data waits
# for the device to discard its blocks, which is not what is measured here.
rewrite_target=1.5
[[ $BENCH_CORES == one ]] && rewrite_target=2
# --- encout ------------------------------------------------------------------------
BEFORE_RUN='rm -f "$work/BENCH.zip"' run encout 'Do you want to continue' Enter "${box_keys[@]}"
[[ $(stat -c %s "$work/BENCH.zip") == $((148 * (records + 1))) ]] ||
  { echo "exchange_bench: BENCH.zip has $(stat -c %s "$work/BENCH.zip") bytes" >&2; exit 1; }
report "encout export ($records records)" 1.3

# --- the coder: ZIP+4 add-on, carrier route and slush code on every line -----------
code "$work/BENCH.zip" 1 >/dev/null
size_before=$(stat -c %s "$work/BENCH.m")
cp "$work/BENCH.zip" "$BENCH_TMP/coded.zip"

# --- encin, option N; the delete prompt's default deletes the file ------------------
BEFORE_RUN='restore_list; cp "$BENCH_TMP/coded.zip" "$work/BENCH.zip"' \
  AFTER_FIRST='every_record_changed encin' \
  run encin 'Do you want to continue' Enter N Enter Enter "${box_keys[@]}"
[[ ! -e $work/BENCH.zip && $(stat -c %s "$work/BENCH.m") == "$size_before" ]] ||
  { echo "exchange_bench: encin left BENCH.zip or changed the list's length" >&2; exit 1; }
# The last record carries the last line's codes.
last=$(dd if="$work/BENCH.m" bs=240 skip=$((records - 1)) count=1 2>/dev/null | od -An -c -j 212 -N 4 | tr -d ' ')
[[ $last == "Z$(printf %03d $((records % 1000)))" ]] ||
  { echo "exchange_bench: the last record's route is '$last'" >&2; exit 1; }
# The imports rewrite the list in place through its rollback journal (crash-safe): their
# target is 2 times cp on one core, 1.5 on all.
report "encin import, every record changed ($records records)" "$rewrite_target"

# --- diskout onto drive A ------------------------------------------------------------
diskettes=$(((records + 2399) / 2400))
prompt_keys=()
for _ in $(seq "$diskettes"); do prompt_keys+=(Space); done
BEFORE_RUN='rm -f "$work"/A/*' \
  run diskout 'Do you want to continue' Enter A Enter "${prompt_keys[@]}" "${box_keys[@]}"
[[ -e $work/A/FILE$diskettes.FXD && ! -e $work/A/FILE$((diskettes + 1)).FXD ]] ||
  { echo "exchange_bench: diskout did not write $diskettes diskettes" >&2; exit 1; }
[[ $(cat "$work"/A/FILE*.FXD | wc -c) == $((148 * (records + diskettes))) ]] ||
  { echo "exchange_bench: the diskettes do not hold every record" >&2; exit 1; }
report "diskout export ($records records, $diskettes diskettes)" 1.5

# --- diskin from drive A: the diskettes diskout wrote, coded ----------------------------
next=1
for ((k = 1; k <= diskettes; k++)); do next=$(code "$work/A/FILE$k.FXD" "$next"); done
disk_keys=()
for _ in $(seq "$diskettes"); do disk_keys+=(Enter); done
BEFORE_RUN='restore_list' AFTER_FIRST='every_record_changed diskin' \
  run diskin 'Do you want to continue' Enter A Enter "${disk_keys[@]}" F10 "${box_keys[@]}"
last=$(dd if="$work/BENCH.m" bs=240 skip=$((records - 1)) count=1 2>/dev/null | od -An -c -j 212 -N 4 | tr -d ' ')
[[ $last == "Z$(printf %03d $((records % 1000)))" ]] ||
  { echo "exchange_bench: diskin left the last record's route '$last'" >&2; exit 1; }
report "diskin import, every record changed ($records records, $diskettes diskettes)" \
  "$rewrite_target"
