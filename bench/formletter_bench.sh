#!/usr/bin/env bash
# formletter on a generated list of RECORDS records, through the real binary in tmux: a
# merge file of seven fields (company, names, address line, city, state, zip) in the
# quote/comma form, walked in record order; then the same in the sorted order (random
# access to the list); then record order on a list ten times smaller, which shows the
# fixed cost of starting and of the keys. Wall time as a ratio to cp of the list file,
# and peak memory.
#   bench/formletter_bench.sh BUILD_DIR RECORDS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: formletter_bench.sh BUILD_DIR RECORDS}
records=${2:-1000000}
export BRIGHTPOST_BIN_DIR=$build/bin
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$build"
export E2E_ENV="PATH=/usr/bin:/bin"  # no suite menu: the hand-over to "mainmenu" ends the run
E2E_WORK=$BENCH_TMP/work
export E2E_TIMEOUT=30  # read by the tmux helpers

# bench_list COUNT: a fresh list of COUNT records in the work folder.
bench_list() {
  rm -rf "$E2E_WORK" && mkdir -p "$E2E_WORK"
  "$BENCH_BIN/brightpost" sample --dir "$E2E_WORK" --name BENCH --records "$1" --current \
    --path-blank --seed 1 >/dev/null
}

# bench_run SORTED(Y/N): best of three runs on the list in the work folder; prints
# "SECONDS PEAK_KIB CP_SECONDS". The keys after the first screen go as type-ahead.
bench_run() {
  local sorted=$1 best="" peak="" cp_s secs kib active lines
  cp_s=$(bench_cp_seconds "$E2E_WORK/BENCH.m")
  active=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(sum(d[i]!=68 for i in range(0,len(d),240)))' "$E2E_WORK/BENCH.m")
  for _ in 1 2 3; do
    rm -f "$BENCH_TMP/time" "$E2E_WORK/bench.txt"
    e2e_start_shell "exec $(bench_time_prefix "$BENCH_TMP/time") $(printf %q "$BENCH_BIN/formletter")"
    wait_for 'Selection Options|Output file type'
    if ! matches 'Output file type'; then
      send_keys F10
      wait_for 'Output file type'
    fi
    send_keys Enter
    [[ $sorted == Y ]] && send_text Y
    send_keys Enter Enter
    [[ $sorted == Y ]] && send_keys Enter
    send_text ABCDFGH
    send_keys Enter
    send_text bench.txt
    send_keys Enter Enter
    wait_exit 300
    [[ $E2E_STATUS == 0 ]] || e2e_fail "formletter ended with status $E2E_STATUS"
    lines=$(grep -c $'\r$' "$E2E_WORK/bench.txt")
    [[ $lines == "$active" ]] || e2e_fail "$lines lines written for $active active records"
    read -r secs kib <"$BENCH_TMP/time"
    if [[ -z $best ]] || (($(echo "$secs < $best" | bc -l))); then best=$secs; fi
    peak=$kib
  done
  echo "$best $peak $cp_s"
}

bench_list "$records"
read -r secs kib cp_s < <(bench_run N)
bench_report "formletter ($records records, record order)" "$secs" "$kib" "$cp_s"
read -r secs kib cp_s < <(bench_run Y)
bench_report "formletter ($records records, sorted order)" "$secs" "$kib" "$cp_s"
small=$((records / 10))
bench_list "$small"
read -r secs kib cp_s < <(bench_run N)
bench_report "formletter ($small records, record order)" "$secs" "$kib" "$cp_s"
