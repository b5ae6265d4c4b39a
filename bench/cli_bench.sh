#!/usr/bin/env bash
# The brightpost command on a generated list of RECORDS records (default 1,000,000):
#   sort --by zip,last against GNU sort ordering the same keys, extracted to a text file
#   (zip, last name and record number a line; stable, the name case-blind), in the same
#   run (target: no slower on one processor), and against the read floor of the list
#   (target 5 times, on one processor and on all); and the peak memory of the sort at
#   RECORDS and at BIG records (default 10,000,000; 0 skips it), against 64 MiB;
#   check of the list against the read floor of its files (target 3 times, 64 MiB);
#   export and import (below).
#   bench/cli_bench.sh BUILD_DIR [RECORDS] [BIG]
# With BASELINE set to another brightpost binary, export and import are also timed with
# it on the same files in the same run (its figures are printed, not judged).
# The command runs with stderr not a terminal (no progress bar), as scripts run it.
# Each figure is the best of three runs; the file copies of the list (cp) are given for
# scale. Rows for further subcommands go in the section at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: cli_bench.sh BUILD_DIR [RECORDS] [BIG]}
records=${2:-1000000}
big=${3:-10000000}
((big > records)) || big=0  # a run at 10M already measured it
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$build"
bp=$BENCH_BIN/brightpost
[[ -x $bp ]] || { echo "cli_bench: brightpost is not built in $build" >&2; exit 1; }

# The list, its CSV, the import's copy and cp's copy.
BENCH_RECORDS=$records bench_need_room 4.5
work=$BENCH_TMP/work
mkdir -p "$work"
"$bp" -C "$work" sample --name BENCH --records "$records" --seed 31 --path-blank --current \
  >/dev/null
list=$work/BENCH.m
cp_s=$(bench_cp_seconds "$list")

# best_of3 FILE COMMAND...: the best wall time of three runs (on this run's processors),
# the CPU time (user and system) of that run, the largest peak and the most threads, as
# "SECONDS PEAK_KIB CPU_SECONDS THREADS".
best_of3() {
  local out=$1 best='' peak=0 cpu='' s k u sy th threads=''
  shift
  for _ in 1 2 3; do
    bench_time "$BENCH_TMP/time" "$@" >"$out"
    read -r s k u sy th <"$BENCH_TMP/time"
    if [[ -z $best ]] || (($(echo "$s < $best" | bc -l))); then
      best=$s cpu=$(echo "$u + $sy" | bc -l)
    fi
    ((k > peak)) && peak=$k
    threads=$(bench_most "$threads" "${th:-}")
  done
  echo "$best $peak $cpu ${threads:--}"
}

# --- sort ----------------------------------------------------------------------------
# Against GNU sort of the same keys (target: no slower on one core), the read floor of the
# list (target 5x) and 64 MiB of memory, whatever the list's length.
# The same keys as text: ZIP (9 characters), last name (20), record number.
keys=$BENCH_TMP/keys.txt
perl -e 'binmode STDIN; my $n = 0; while (read(STDIN, my $r, 240) == 240) { $n++;
  my ($z, $l) = (substr($r, 149, 9), substr($r, 51, 20)); $z =~ s/\s+$//; $l =~ s/\s+$//;
  print "$z\t$l\t$n\n" }' <"$list" >"$keys"
read -r gnu_s gnu_kib gnu_cpu _ < <(best_of3 "$BENCH_TMP/gnu.out" \
  env LC_ALL=C sort -s -t "$(printf '\t')" -k1,1 -k2,2f "$keys")
read -r sort_s sort_kib sort_cpu sort_threads < <(best_of3 "$BENCH_TMP/sort.out" "$bp" -C "$work" sort --by zip,last)
[[ $(stat -c %s "$work/BENCH.srt") == $((records * 4)) ]] ||
  { echo "cli_bench: BENCH.srt has the wrong length" >&2; exit 1; }
sort_floor=$(bench_floor_seconds "$list")
ratio=$(echo "scale=2; $sort_s / ($gnu_s + 0.0005)" | bc -l)
label=$(bench_cores_label)
BENCH_CPU=$sort_cpu BENCH_FLOOR=$sort_floor BENCH_FLOOR_TARGET=5 BENCH_THREADS=${sort_threads#-}
BENCH_PEAK_LIMIT_KIB=$((64 * 1024)) bench_report "brightpost sort --by zip,last ($records records)" \
  "$sort_s" "$sort_kib" "$cp_s"
printf '  GNU sort of the keys %.3f s, CPU %.3f s, peak %.1f MiB; the sort takes %.2f times its time%s\n' \
  "$gnu_s" "$gnu_cpu" "$(echo "$gnu_kib / 1024" | bc -l)" "$ratio" \
  "$(bench_target " (target 1)" "")"
[[ $BENCH_CORES == one ]] && bench_result "sort --by zip,last against GNU sort" "$ratio" 1

# big_room: there is room for the long list's files (its list, user fields and sorted
# order, 265 bytes a record, once for the sort, twice for its CSV and the import's copy),
# with 2 GiB to spare for the other programs of the machine; else the figures at BIG
# records are left out, said so (a full disk would fail this run and theirs).
big_room() {
  local free_kib
  free_kib=$(df -Pk "$BENCH_TMP" | awk 'NR == 2 { print $4 }')
  ((free_kib > big * 265 * 2 / 1024 + 2 * 1024 * 1024)) && return 0
  printf 'the figures at %s records left out: %s GiB free on %s, %s GiB needed\n' "$big" \
    "$((free_kib >> 20))" "$BENCH_TMP" "$(((big * 265 * 2 / 1024 + 2 * 1024 * 1024) >> 20))"
  return 1
}

if ((big > 0)) && big_room; then
  bigwork=$BENCH_TMP/big
  mkdir -p "$bigwork"
  "$bp" -C "$bigwork" sample --name BIG --records "$big" --seed 32 --path-blank --current \
    >/dev/null
  bench_time "$BENCH_TMP/time" "$bp" -C "$bigwork" sort --by zip,last >/dev/null
  read -r big_s big_kib u sy _ <"$BENCH_TMP/time"
  printf 'brightpost sort --by zip,last (%s records)%s: %.3f s, CPU %.3f s, peak %.1f MiB (bound 64 MiB)\n' \
    "$big" "$label" "$big_s" "$(echo "$u + $sy" | bc -l)" "$(echo "$big_kib / 1024" | bc -l)"
  bench_result "sort --by zip,last: peak MiB at $big records" \
    "$(echo "scale=1; $big_kib / 1024" | bc -l)" 64
  rm -rf "$bigwork"
fi

# --- check ---------------------------------------------------------------------------
# It reads the list, its user fields and its sorted order and writes a line: against the
# read floor of those files (target 3x).
read -r check_s check_kib check_cpu check_threads < <(best_of3 "$BENCH_TMP/check.out" "$bp" -C "$work" check)
grep -q '^no problems found (BENCH)$' "$BENCH_TMP/check.out" ||
  { cat "$BENCH_TMP/check.out" >&2; echo "cli_bench: check found problems" >&2; exit 1; }
BENCH_CPU=$check_cpu BENCH_THREADS=${check_threads#-}
BENCH_FLOOR=$(bench_floor_seconds "$list" "$work/BENCH.um" "$work/BENCH.srt")
BENCH_FLOOR_TARGET=3
BENCH_PEAK_LIMIT_KIB=$((64 * 1024)) bench_report "brightpost check ($records records)" \
  "$check_s" "$check_kib" "$cp_s"

# --- further subcommands -------------------------------------------------------------
# export and import: export to CSV (every column) against cp of the list (target 2 times
# on one processor, 1.3 on all) and against gawk doing the same conversion with
# FIELDWIDTHS (bench/export.awk; export at least 10x faster); import of that CSV against
# cp (target 3 times on one processor, 1.3 on all). Each figure includes
# writing the output to the disk (a sync after each run, as cp's helper syncs); peak
# memory under 32 MiB, at RECORDS and at BIG records.
BENCH_PEAK_LIMIT_KIB=$((32 * 1024))
user_fields=(--user-field "Member Type:C:12" --user-field Joined:D:4 --user-field Donation:N:4
  --user-field Region:C:8 --user-field Renewal:D:6)

# synced_best_of3 NAME COMMAND...: three runs, each followed by a sync; sets best_s (the
# best wall time, sync included), cpu_s (the CPU time, user and system, of that run),
# peak_kib (the largest peak) and threads (the most threads).
synced_best_of3() {
  local name=$1 start end t k u sy th
  shift
  best_s=""
  cpu_s=""
  threads=""
  peak_kib=0
  for _ in 1 2 3; do
    sync -f "$work"
    start=$(date +%s.%N)
    bench_time "$BENCH_TMP/$name.time" "$@" >/dev/null 2>"$BENCH_TMP/$name.err" ||
      { cat "$BENCH_TMP/$name.err" >&2; echo "cli_bench: $name failed" >&2; exit 1; }
    bench_sync "$work"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    read -r _ k u sy th <"$BENCH_TMP/$name.time"
    ((k > peak_kib)) && peak_kib=$k
    threads=$(bench_most "$threads" "${th:-}")
    if [[ -z $best_s ]] || (($(echo "$t < $best_s" | bc -l))); then
      best_s=$t
      cpu_s=$(echo "$u + $sy" | bc -l)
    fi
  done
}

# baseline_line NAME COMMAND...: with BASELINE set, the same job by it, printed.
baseline_line() {
  [[ -n ${BASELINE:-} ]] || return 0
  local name=$1
  shift
  synced_best_of3 "$name" "$@"
  printf '  baseline %s: %.3f s (CPU %.2f s), peak %.1f MiB; ratio to cp %.2f\n' "$name" \
    "$best_s" "$cpu_s" "$(echo "$peak_kib / 1024" | bc -l)" \
    "$(echo "scale=2; $best_s / ($cp_s + 0.0005)" | bc -l)"
}

synced_best_of3 export "$bp" -C "$work" export BENCH -o out.csv
export_s=$best_s
BENCH_CPU=$cpu_s BENCH_THREADS=$threads
BENCH_FLOOR=$(bench_floor_seconds "$list" "$work/BENCH.um")
bench_report "brightpost export to CSV ($records records)" "$export_s" "$peak_kib" "$cp_s" \
  "$(bench_target 2 1.3)"
baseline_line export "${BASELINE:-}" -C "$work" export BENCH -o baseline.csv
if [[ -n ${BASELINE:-} ]]; then
  # The rows; the header may differ (a user column's header carries its definition now).
  cmp -s <(tail -n +2 "$work/out.csv") <(tail -n +2 "$work/baseline.csv") &&
    echo "  the same rows as the baseline's" || echo "  NOT the same rows as the baseline's"
fi

# The yardstick: the same CSV from gawk, its CP437 table written here.
python3 - "$BENCH_TMP/cp437.txt" <<'PY'
import sys
glyphs = ("\u2400\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A"
          "\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190"
          "\u221F\u2194\u25B2\u25BC")
table = [glyphs[b] if b < 32 else bytes([b]).decode("cp437") for b in range(256)]
table[127], table[255] = "\u2302", "\u00A0"
open(sys.argv[1], "w", encoding="utf-8").write("".join(c + "\n" for c in table))
PY
# gawk reads the list as one string (RS = "^$"), which stops making sense beyond a few
# million records: the yardstick is for lists of up to 2,000,000.
if ((records <= 2000000)); then
  sync -f "$work"
  start=$(date +%s.%N)
  LC_ALL=C gawk -b -f "$here/export.awk" -v cp437="$BENCH_TMP/cp437.txt" -v um="$work/BENCH.um" \
    -v ufields="member_type:C12 joined:D4 donation:N4 region:C8 renewal:D6" "$list" \
    >"$work/gawk.csv"
  sync -f "$work"
  end=$(date +%s.%N)
  gawk_s=$(echo "$end - $start" | bc -l)
  faster=$(echo "scale=1; $gawk_s / ($export_s + 0.0005)" | bc -l)
  printf 'gawk FIELDWIDTHS, the same CSV: %.3f s (%s lines, the export %s); export %sx faster (target 10x)\n' \
    "$gawk_s" "$(wc -l <"$work/gawk.csv")" "$(wc -l <"$work/out.csv")" "$faster"
  if [[ $(wc -l <"$work/gawk.csv") == $(wc -l <"$work/out.csv") ]]; then
    bench_result "export: its time against a tenth of gawk's" \
      "$(echo "scale=3; 10 / ($faster + 0.0001)" | bc -l)" 1
  else
    echo "  gawk's CSV has another number of lines than the export's: no figure"
  fi
  rm -f "$work/gawk.csv"
else
  echo "gawk FIELDWIDTHS: left out at $records records (it holds the whole list as one string)"
fi

synced_best_of3 import "$bp" -C "$work" import out.csv --name COPY --replace "${user_fields[@]}"
BENCH_CPU=$cpu_s BENCH_THREADS=$threads
BENCH_FLOOR=$(bench_floor_seconds "$work/out.csv")
bench_report "brightpost import of that CSV ($records records)" "$best_s" "$peak_kib" "$cp_s" \
  "$(bench_target 3 1.3)"
if [[ -n ${BASELINE:-} ]]; then
  cp "$work/COPY.m" "$BENCH_TMP/copy.m"
  cp "$work/COPY.um" "$BENCH_TMP/copy.um"
  # Its own export: an older baseline does not read the definitions in a newer header.
  baseline_line import "$BASELINE" -C "$work" import baseline.csv --name COPY --replace \
    "${user_fields[@]}"
  cmp -s "$work/COPY.m" "$BENCH_TMP/copy.m" && cmp -s "$work/COPY.um" "$BENCH_TMP/copy.um" &&
    echo "  the same files as the baseline's" || echo "  NOT the same files as the baseline's"
  rm -f "$BENCH_TMP"/copy.*
fi
rm -f "$work/out.csv" "$work/baseline.csv" "$work"/COPY.*

if ((big > 0)) && big_room; then
  bigwork=$BENCH_TMP/big
  mkdir -p "$bigwork"
  "$bp" -C "$bigwork" sample --name BIG --records "$big" --seed 33 --path-blank --current \
    >/dev/null
  bench_time "$BENCH_TMP/time" "$bp" -C "$bigwork" export -o big.csv >/dev/null 2>&1
  rm -f "$bigwork"/BIG.*  # the import reads only the CSV: less room needed
  read -r big_export_s big_export_kib _ <"$BENCH_TMP/time"
  bench_time "$BENCH_TMP/time" "$bp" -C "$bigwork" import big.csv --name COPY "${user_fields[@]}" \
    >/dev/null
  read -r big_import_s big_import_kib _ <"$BENCH_TMP/time"
  printf 'brightpost export (%s records): %.3f s, peak %.1f MiB; import: %.3f s, peak %.1f MiB (bound 32 MiB)\n' \
    "$big" "$big_export_s" "$(echo "$big_export_kib / 1024" | bc -l)" "$big_import_s" \
    "$(echo "$big_import_kib / 1024" | bc -l)"
  bench_result "export: peak MiB at $big records" "$(echo "scale=1; $big_export_kib / 1024" | bc -l)" 32
  bench_result "import: peak MiB at $big records" "$(echo "scale=1; $big_import_kib / 1024" | bc -l)" 32
  rm -rf "$bigwork"
fi
