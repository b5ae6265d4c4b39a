#!/usr/bin/env bash
# placenorm on a generated list of RECORDS records in which about a third of the cities
# are misspelt or in the wrong case, and on the same list with every city wrong (every
# active record whose ZIP code the dictionary knows is rewritten), through the real binary
# in tmux: wall and CPU time as a ratio to cp of the same list file, and peak memory; each
# run starts from the list as generated, on the disk, and includes writing the list back
# to the disk (the program flushes it). A second, ten times smaller list shows whether the
# memory grows with the list.
#   bench/placenorm_bench.sh BUILD_DIR RECORDS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: placenorm_bench.sh BUILD_DIR RECORDS}
records=${2:-1000000}
export BRIGHTPOST_BIN_DIR=$build/bin
# shellcheck source=bench_lib.sh disable=SC1091
source "$here/bench_lib.sh"
bench_init "$build"
export E2E_ENV="PATH=/usr/bin:/bin"  # no suite menu: the hand-over to "utility" ends the run
E2E_WORK=$BENCH_TMP/work

city_mai=$build/share/city.mai
[[ -s $city_mai ]] || { echo "placenorm_bench: no $city_mai (build the city_dictionary target)" >&2; exit 1; }

# bench_run COUNT [all]: best of three runs, each on a fresh copy of a list of COUNT
# records (with "all", every city written wrong); prints "SECONDS PEAK_KIB CP_SECONDS CPU".
bench_run() {
  local count=$1 best="" peak="" cp_s secs kib u sy c cpu=""
  rm -rf "$E2E_WORK" && mkdir -p "$E2E_WORK"
  bench_sample --dir "$E2E_WORK" --name BENCH --records "$count" --current \
    --path-blank --bad-cities 0.33 --seed 1 >/dev/null
  if [[ ${2:-} == all ]]; then
    python3 - "$E2E_WORK/BENCH.m" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    while True:
        at = f.tell()
        block = bytearray(f.read(240 * 65536))
        if not block:
            break
        for i in range(0, len(block) - 239, 240):
            block[i + 131:i + 147] = b"NOWHERE AT ALL  "
        f.seek(at)
        f.write(block)
PY
  fi
  cp "$city_mai" "$E2E_WORK/city.mai"
  cp "$E2E_WORK/BENCH.m" "$BENCH_TMP/pristine.m"
  cp_s=""
  for _ in 1 2 3; do
    c=$(bench_cp_seconds_once "$E2E_WORK/BENCH.m")
    if [[ -z $cp_s ]] || (($(echo "$c < $cp_s" | bc -l))); then cp_s=$c; fi
    rm -f "$E2E_WORK/BENCH.m"
    cp "$BENCH_TMP/pristine.m" "$E2E_WORK/BENCH.m"
    sync -f "$E2E_WORK"
    rm -f "$BENCH_TMP/time"
    e2e_start_shell "exec $(bench_time_prefix "$BENCH_TMP/time") $(printf %q "$BENCH_BIN/placenorm")"
    wait_exit 300
    [[ $E2E_STATUS == 0 ]] || e2e_fail "placenorm ended with status $E2E_STATUS"
    matches "Processing Record #  $count " || e2e_fail "the walk did not reach record $count"
    read -r secs kib u sy <"$BENCH_TMP/time"
    if [[ -z $best ]] || (($(echo "$secs < $best" | bc -l))); then
      best=$secs cpu=$(echo "$u + $sy" | bc -l)
    fi
    peak=$kib
  done
  cmp -s "$E2E_WORK/BENCH.m" "$BENCH_TMP/pristine.m" && e2e_fail "placenorm changed nothing"
  echo "$best $peak $cp_s $cpu"
}

rewrite_target=1.5
[[ $BENCH_CORES == one ]] && rewrite_target=2
result=$(bench_run "$records")
read -r secs kib cp_s BENCH_CPU <<<"$result"
bench_report "placenorm, a third of the cities wrong ($records records)" "$secs" "$kib" "$cp_s" 1.3
result=$(bench_run "$records" all)
read -r secs kib cp_s BENCH_CPU <<<"$result"
bench_report "placenorm, every city wrong ($records records)" "$secs" "$kib" "$cp_s" \
  "$rewrite_target"
result=$(bench_run $((records / 10)))
read -r secs kib cp_s BENCH_CPU <<<"$result"
bench_report "placenorm, a third of the cities wrong ($((records / 10)) records)" "$secs" "$kib" \
  "$cp_s"
