#!/usr/bin/env bash
# The brightpost command's batch jobs on a sample list of RECORDS records, each against cp
# of the list in the same run, with its peak memory (GNU time):
#   export  the list to CSV (every column), against cp (target 1.5x) and against gawk
#           doing the same conversion with FIELDWIDTHS (bench/export.awk; export at least
#           10x faster);
#   import  that CSV into a new list, against cp (target 3x).
# Every figure includes writing its output to the disk (each run is followed by a sync, as
# cp's is) and is the best of three runs, as cp's is; gawk runs once. Peak memory must stay
# under 32 MiB.
#   bench/cli_bench.sh BUILD_DIR [RECORDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: cli_bench.sh BUILD_DIR [RECORDS]}
records=${2:-1000000}
# shellcheck source=/dev/null
source "$here/bench_lib.sh"
bench_init "$build"
bp=$BENCH_BIN/brightpost
[[ -x $bp ]] || { echo "cli_bench: brightpost is not built in $build" >&2; exit 1; }
BENCH_PEAK_LIMIT_KIB=$((32 * 1024))

work=$BENCH_TMP/work
mkdir -p "$work"
bench_sample --dir "$work" --name BENCH --records "$records" --seed 21 --path-blank --current \
  >/dev/null
cd "$work"
sync -f .
cp_s=$(bench_cp_seconds BENCH.m)
user_fields=(--user-field "Member Type:C:12" --user-field Joined:D:4 --user-field Donation:N:4
  --user-field Region:C:8 --user-field Renewal:D:6)

# best_of_three NAME COMMAND...: runs the command three times under GNU time, each run
# followed by a sync; sets best_s (seconds, sync included) and peak_kib (of the best run).
best_of_three() {
  local name=$1 timing=$BENCH_TMP/$1.time start end t
  shift
  best_s=""
  for _ in 1 2 3; do
    sync -f .
    start=$(date +%s.%N)
    /usr/bin/time -f "%e %M" -o "$timing" "$@" >/dev/null 2>"$BENCH_TMP/$name.err" ||
      { cat "$BENCH_TMP/$name.err" >&2; echo "cli_bench: $name failed" >&2; exit 1; }
    sync -f .
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best_s ]] || [[ $(echo "$t < $best_s" | bc -l) == 1 ]]; then
      best_s=$t
      peak_kib=$(awk '{ print $2 }' "$timing")
    fi
  done
}

best_of_three export "$bp" export BENCH -o out.csv
export_s=$best_s
bench_report "brightpost export (CSV)" "$export_s" "$peak_kib" "$cp_s" 1.5

# The yardstick: the same conversion in gawk (its CP437 table from the export itself).
python3 - <<'PY'
glyphs = "\u2400\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C" \
         "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC"
table = [glyphs[b] if b < 32 else bytes([b]).decode("cp437") for b in range(256)]
table[127], table[255] = "\u2302", "\u00A0"
open("cp437.txt", "w", encoding="utf-8").write("".join(c + "\n" for c in table))
PY
sync -f .
start=$(date +%s.%N)
LC_ALL=C gawk -b -f "$here/export.awk" -v cp437=cp437.txt -v um=BENCH.um \
  -v ufields="member_type:C12 joined:D4 donation:N4 region:C8 renewal:D6" BENCH.m >gawk.csv
sync -f .
end=$(date +%s.%N)
gawk_s=$(echo "$end - $start" | bc -l)
faster=$(echo "scale=1; $gawk_s / ($export_s + 0.0005)" | bc -l)
printf 'gawk FIELDWIDTHS (the same CSV): %.3f s; brightpost export is %sx faster (target 10x)\n' \
  "$gawk_s" "$faster"
bench_result "brightpost export: gawk time over export time, inverted" \
  "$(echo "scale=3; 10 / ($faster + 0.0001)" | bc -l)" 1
rows_export=$(($(wc -l <out.csv)))
rows_gawk=$(($(wc -l <gawk.csv)))
[[ $rows_export == "$rows_gawk" ]] ||
  echo "cli_bench: gawk wrote $rows_gawk lines, the export $rows_export" >&2

best_of_three import "$bp" import out.csv --name COPY --replace "${user_fields[@]}"
bench_report "brightpost import (CSV)" "$best_s" "$peak_kib" "$cp_s" 3
