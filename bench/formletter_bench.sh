#!/usr/bin/env bash
# formletter on a generated list of RECORDS records, through the real binary in tmux, in
# the quote/comma form:
#   - every field letter A-P and the list's five user fields, in record order, in sorted
#     order through a random sorted-order file (random access to the list), in reverse
#     order, and in record order filtered on a select code; each also made by the gawk
#     script bench/formletter.awk, which must write the same bytes;
#   - the text fields only (A-J, O) in record order.
# Wall time, writing the merge file out to the disk included (as cp's copy is synced), as a
# ratio to cp of the list file in the same run, best of three, interleaved (cp, formletter,
# gawk, cp, ...), CPU time, peak memory (bound 16 MiB) and the read floor (dd of the list
# and its user fields from the page cache). Prints one line per job. The targets, on one
# processor and on all: every field in record or reverse order 2 and 1.5 times cp; in
# sorted order 3 and 1.5; filtered on a select code, and the text fields only, 1.5.
#   bench/formletter_bench.sh BUILD_DIR RECORDS
# With FORMLETTER_BENCH_KEEP=DIR the merge files are kept in DIR (to cmp two builds).
# gawk runs once per job (it takes 20 s and 750 MiB at a million records; its figure varies
# little), FORMLETTER_BENCH_GAWK_ROUNDS=3 runs it in each round; FORMLETTER_BENCH_GAWK=0
# leaves it out, as it is left out beyond 2,000,000 records unless FORMLETTER_BENCH_GAWK=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: formletter_bench.sh BUILD_DIR RECORDS}
records=${2:-1000000}
keep=${FORMLETTER_BENCH_KEEP:-}
with_gawk=${FORMLETTER_BENCH_GAWK:-$((records <= 2000000))}
gawk_rounds=${FORMLETTER_BENCH_GAWK_ROUNDS:-1}
export BRIGHTPOST_BIN_DIR=$build/bin
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$build"
# shellcheck source=bench/drive_lib.sh
source "$here/drive_lib.sh"
E2E_WORK=$BENCH_TMP/work
export E2E_TIMEOUT=30  # read by the tmux helpers
[[ -n $keep ]] && mkdir -p "$keep"

all_fields=ABCDEFGHIJKLMNOP01234
text_fields=ABCDEFGHIJO
date_format=2 # the weekday form: the most work of the ten (as bench/drive_lib.sh types)
salutation=Friend

# The list, the merge file (about as long) and cp's copy.
BENCH_RECORDS=$records bench_need_room 3.5
rm -rf "$E2E_WORK" && mkdir -p "$E2E_WORK"
bench_sample --dir "$E2E_WORK" --name BENCH --records "$records" --current \
  --path-blank --seed 1 >/dev/null
# The sorted-order file: every record number once, in a random order.
python3 "$here/bench_lists.py" random-srt "$E2E_WORK/BENCH.srt" "$records"
sync -f "$E2E_WORK"

# formletter_once ORDER FIELDS CODE OUT: one run (bench/drive_lib.sh has its keys), its
# "SECONDS PEAK_KIB USER SYSTEM" in BENCH_TMP/time. ORDER is record, sorted or reverse;
# CODE a select code to filter on, or empty.
formletter_once() {
  rm -f "$BENCH_TMP/time" "$E2E_WORK/$4"
  sync -f "$E2E_WORK"
  DRIVE_PREFIX=$(bench_time_prefix "$BENCH_TMP/time") drive_formletter "$BENCH_BIN" "$@"
  add_sync "$BENCH_TMP/time" "$E2E_WORK/$4"
}

# add_sync TIME_FILE OUTPUT: the seconds of writing the output out to the disk (as cp's
# figure has them) added to the run's in the file "SECONDS PEAK_KIB".
add_sync() {
  local start secs kib rest
  start=$(date +%s.%N)
  bench_sync "$2"
  read -r secs kib rest <"$1"
  echo "$(echo "$secs + $(date +%s.%N) - $start" | bc -l) $kib $rest" >"$1"
}

# gawk_once ORDER FIELDS CODE OUT: the same merge file made by the gawk script.
gawk_once() {
  local order=$1 fields=$2 code=$3 out=$4
  rm -f "$BENCH_TMP/gawk.time" "$E2E_WORK/$out"
  sync -f "$E2E_WORK"
  # shellcheck disable=SC2046  # bench_pin is a prefix of words
  (cd "$E2E_WORK" && LC_ALL=C /usr/bin/time -f "%e %M" -o "$BENCH_TMP/gawk.time" \
    $(bench_pin) gawk -b -f "$here/formletter.awk" -v slots="$fields" -v order="$order" -v code="$code" \
    -v datefmt="$date_format" -v salutation="$salutation" -v um=BENCH.um -v srt=BENCH.srt \
    -v ufields="C12 D4 N4 C8 D6" BENCH.m >"$out")
  add_sync "$BENCH_TMP/gawk.time" "$E2E_WORK/$out"
}

lesser() { if [[ -z $1 ]] || (($(echo "$2 < $1" | bc -l))); then echo "$2"; else echo "$1"; fi; }

# job NAME ORDER FIELDS CODE: three rounds of cp, formletter (and gawk); prints the lines.
job() {
  local name=$1 order=$2 fields=$3 code=$4 target=$5 cp_best="" fl_best="" fl_peak=0 gk_best="" gk_peak=0
  local secs kib u sy th fl_cpu="" fl_threads=""
  for round in 1 2 3; do
    cp_best=$(lesser "$cp_best" "$(bench_cp_seconds_once "$E2E_WORK/BENCH.m")")
    formletter_once "$order" "$fields" "$code" fl.txt
    read -r secs kib u sy th <"$BENCH_TMP/time"
    fl_threads=$(bench_most "$fl_threads" "${th:-}")
    if [[ -z $fl_best ]] || (($(echo "$secs < $fl_best" | bc -l))); then
      fl_cpu=$(echo "$u + $sy" | bc -l)
    fi
    fl_best=$(lesser "$fl_best" "$secs")
    ((kib > fl_peak)) && fl_peak=$kib
    if [[ $with_gawk == 1 ]] && ((round <= gawk_rounds)); then
      gawk_once "$order" "$fields" "$code" gawk.txt
      read -r secs kib <"$BENCH_TMP/gawk.time"
      gk_best=$(lesser "$gk_best" "$secs")
      ((kib > gk_peak)) && gk_peak=$kib
      cmp -s "$E2E_WORK/fl.txt" "$E2E_WORK/gawk.txt" ||
        e2e_fail "$name: formletter and gawk wrote different merge files ($(cmp "$E2E_WORK/fl.txt" "$E2E_WORK/gawk.txt" 2>&1 | head -1))"
    fi
  done
  [[ -s $E2E_WORK/fl.txt ]] || e2e_fail "$name: nothing written"
  [[ -n $keep ]] && cp "$E2E_WORK/fl.txt" "$keep/$order-$fields-${code:-all}.txt"
  BENCH_CPU=$fl_cpu BENCH_THREADS=$fl_threads
  BENCH_FLOOR=$floor_s
  bench_report "formletter $name ($records records)" "$fl_best" "$fl_peak" "$cp_best" "$target"
  if [[ -n $gk_best ]]; then
    bench_report "  gawk $name ($records records)" "$gk_best" "$gk_peak" "$cp_best"
    printf '  formletter is %.1fx faster than gawk\n' "$(echo "$gk_best / ($fl_best + 0.0005)" | bc -l)"
    bench_result "formletter $name: time against gawk" \
      "$(echo "scale=3; $fl_best / ($gk_best + 0.0005)" | bc -l)" 0.10
  fi
}

# The read floor: the list and its user fields (the sorted-order file too, which is small)
# read from the page cache.
floor_s=$(bench_floor_seconds "$E2E_WORK/BENCH.m" "$E2E_WORK/BENCH.um" "$E2E_WORK/BENCH.srt")
# The targets, on one processor and on all: every field in record or reverse order 2 and
# 1.5 times cp, in sorted order (random reads) 3 and 1.5; filtered on a select code and
# the text fields only 1.5.
job "all fields, record order" record "$all_fields" "" "$(bench_target 2 1.5)"
job "all fields, sorted order" sorted "$all_fields" "" "$(bench_target 3 1.5)"
job "all fields, reverse order" reverse "$all_fields" "" "$(bench_target 2 1.5)"
job "all fields, select code A" record "$all_fields" A 1.5
with_gawk=0 job "text fields, record order" record "$text_fields" "" 1.5
