#!/usr/bin/env bash
# placenorm on a generated list of RECORDS records in which about a third of the cities
# are misspelt or in the wrong case, and on the same list with every city wrong (every
# active record whose ZIP code the dictionary knows is rewritten), through the real binary
# in tmux: wall and CPU time as a ratio to cp of the same list file, and peak memory; each
# run starts from the list as generated, on the disk, and includes writing the list back
# to the disk (the program flushes it; a sync follows, as cp's copy is synced); the records
# changed are counted after each run (with every city wrong, every active record must
# change). A second, ten times smaller list shows whether the memory grows with the list.
# The targets, on one processor and on all: a third wrong 1.5 times cp; every city wrong
# 2 and 1.5; peak memory 16 MiB.
#   bench/placenorm_bench.sh BUILD_DIR RECORDS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: placenorm_bench.sh BUILD_DIR RECORDS}
records=${2:-1000000}
export BRIGHTPOST_BIN_DIR=$build/bin
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$build"
# shellcheck source=bench/drive_lib.sh
source "$here/drive_lib.sh"
E2E_WORK=$BENCH_TMP/work

city_mai=$build/share/city.mai
[[ -s $city_mai ]] || { echo "placenorm_bench: no $city_mai (build the city_dictionary target)" >&2; exit 1; }

# changed_records PRISTINE NOW: "CHANGED UNCHANGED" records, the unchanged ones counted
# among the active (not deleted) records with a ZIP code only (the generator leaves a few
# without one, which the dictionary cannot place).
changed_records() {
  python3 - "$1" "$2" <<'PY'
import sys
changed = unchanged = 0
with open(sys.argv[1], "rb") as a, open(sys.argv[2], "rb") as b:
    while x := a.read(240 * 65536):
        y = b.read(len(x))
        for i in range(0, len(x) - 239, 240):
            if x[i:i + 240] != y[i:i + 240]:
                changed += 1
            elif x[i] != ord("D") and x[i + 149:i + 154].isdigit():
                unchanged += 1
print(changed, unchanged)
PY
}

# bench_run COUNT [all]: best of three runs, each on a fresh copy of a list of COUNT
# records on the disk (with "all", every city written wrong), each followed by a sync;
# prints "SECONDS PEAK_KIB CP_SECONDS CPU FLOOR THREADS". After each run the records it changed
# are counted: with "all" every active record with a ZIP code must have changed.
bench_run() {
  local count=$1 best="" peak=0 cp_s secs kib u sy th c cpu="" start changed unchanged threads=""
  rm -rf "$E2E_WORK" && mkdir -p "$E2E_WORK"
  bench_sample --dir "$E2E_WORK" --name BENCH --records "$count" --current \
    --path-blank --bad-cities 0.33 --seed 1 >/dev/null
  if [[ ${2:-} == all ]]; then
    python3 "$here/bench_lists.py" wrong-cities "$E2E_WORK/BENCH.m"
  fi
  cp "$city_mai" "$E2E_WORK/city.mai"
  cp "$E2E_WORK/BENCH.m" "$BENCH_TMP/pristine.m"
  cp_s=""
  for _ in 1 2 3; do
    c=$(bench_cp_seconds_once "$E2E_WORK/BENCH.m")
    if [[ -z $cp_s ]] || (($(echo "$c < $cp_s" | bc -l))); then cp_s=$c; fi
    # The list as generated, back in place (removed first: emptying a file that holds
    # data waits for the disk to discard its blocks), and on the disk before the run.
    rm -f "$E2E_WORK/BENCH.m"
    cp "$BENCH_TMP/pristine.m" "$E2E_WORK/BENCH.m"
    sync -f "$E2E_WORK"
    rm -f "$BENCH_TMP/time"
    DRIVE_PREFIX=$(bench_time_prefix "$BENCH_TMP/time") drive_placenorm "$BENCH_BIN" "$count"
    start=$(date +%s.%N)
    bench_sync "$E2E_WORK"
    read -r secs kib u sy th <"$BENCH_TMP/time"
    threads=$(bench_most "$threads" "${th:-}")
    secs=$(echo "$secs + $(date +%s.%N) - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$secs < $best" | bc -l))); then
      best=$secs cpu=$(echo "$u + $sy" | bc -l)
    fi
    ((kib > peak)) && peak=$kib
    read -r changed unchanged < <(changed_records "$BENCH_TMP/pristine.m" "$E2E_WORK/BENCH.m")
    ((changed > 0)) || e2e_fail "placenorm changed nothing"
    [[ ${2:-} != all ]] || ((unchanged == 0)) ||
      e2e_fail "placenorm left $unchanged active records of $count with a ZIP code and a wrong city"
  done
  echo "$best $peak $cp_s $cpu $(bench_floor_seconds "$E2E_WORK/BENCH.m") ${threads:-}"
}

# The list, its copy as generated and cp's copy.
BENCH_RECORDS=$records bench_need_room 3.5
# The targets, on one processor and on all: a third of the cities wrong 1.5 times cp;
# every city wrong (every active record rewritten in place through the list's rollback
# journal) 2 and 1.5; the peak at a tenth of the records shows whether memory grows.
result=$(bench_run "$records")
read -r secs kib cp_s BENCH_CPU BENCH_FLOOR BENCH_THREADS <<<"$result"
bench_report "placenorm, a third of the cities wrong ($records records)" "$secs" "$kib" "$cp_s" 1.5
result=$(bench_run "$records" all)
read -r secs kib cp_s BENCH_CPU BENCH_FLOOR BENCH_THREADS <<<"$result"
bench_report "placenorm, every city wrong ($records records)" "$secs" "$kib" "$cp_s" \
  "$(bench_target 2 1.5)"
result=$(bench_run $((records / 10)))
read -r secs kib cp_s BENCH_CPU BENCH_FLOOR BENCH_THREADS <<<"$result"
bench_report "placenorm, a third of the cities wrong ($((records / 10)) records)" "$secs" "$kib" \
  "$cp_s"
