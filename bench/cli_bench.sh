#!/usr/bin/env bash
# The brightpost command on a generated list of RECORDS records (default 1,000,000):
#   sort --by zip,last against GNU sort ordering the same keys, extracted to a text file
#   (zip, last name and record number a line; stable, the name case-blind), in the same
#   run; and the peak memory of the sort at RECORDS and at BIG records (default
#   10,000,000; 0 skips it), against its bound of 64 MiB + 16 bytes a record.
#   bench/cli_bench.sh BUILD_DIR [RECORDS] [BIG]
# The command runs with stderr not a terminal (no progress bar), as scripts run it.
# Each figure is the best of three runs; the file copies of the list (cp) are given for
# scale. Rows for further subcommands go in the section at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: cli_bench.sh BUILD_DIR [RECORDS] [BIG]}
records=${2:-1000000}
big=${3:-10000000}
# shellcheck source=/dev/null
source "$here/bench_lib.sh"
bench_init "$build"
bp=$BENCH_BIN/brightpost
[[ -x $bp ]] || { echo "cli_bench: brightpost is not built in $build" >&2; exit 1; }

work=$BENCH_TMP/work
mkdir -p "$work"
"$bp" -C "$work" sample --name BENCH --records "$records" --seed 31 --path-blank --current \
  >/dev/null
list=$work/BENCH.m
cp_s=$(bench_cp_seconds "$list")

# best_of3 FILE COMMAND...: the best wall time of three runs and the largest peak, as
# "SECONDS PEAK_KIB".
best_of3() {
  local out=$1 best='' peak=0 s k
  shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$BENCH_TMP/time" "$@" >"$out"
    read -r s k <"$BENCH_TMP/time"
    if [[ -z $best ]] || (($(echo "$s < $best" | bc -l))); then best=$s; fi
    ((k > peak)) && peak=$k
  done
  echo "$best $peak"
}

# --- sort ----------------------------------------------------------------------------
# The same keys as text: ZIP (9 characters), last name (20), record number.
keys=$BENCH_TMP/keys.txt
perl -e 'binmode STDIN; my $n = 0; while (read(STDIN, my $r, 240) == 240) { $n++;
  my ($z, $l) = (substr($r, 149, 9), substr($r, 51, 20)); $z =~ s/\s+$//; $l =~ s/\s+$//;
  print "$z\t$l\t$n\n" }' <"$list" >"$keys"
read -r gnu_s gnu_kib < <(best_of3 "$BENCH_TMP/gnu.out" \
  env LC_ALL=C sort -s -t "$(printf '\t')" -k1,1 -k2,2f "$keys")
read -r sort_s sort_kib < <(best_of3 "$BENCH_TMP/sort.out" "$bp" -C "$work" sort --by zip,last)
[[ $(stat -c %s "$work/BENCH.srt") == $((records * 4)) ]] ||
  { echo "cli_bench: BENCH.srt has the wrong length" >&2; exit 1; }

ratio=$(echo "scale=2; $sort_s / ($gnu_s + 0.0005)" | bc -l)
bound_kib=$((64 * 1024 + records * 16 / 1024))
printf 'brightpost sort --by zip,last (%s records): %.3f s, peak %.1f MiB (bound %.1f MiB); GNU sort of the keys %.3f s, peak %.1f MiB; ratio %.2f (target 2); cp of the list %.3f s\n' \
  "$records" "$sort_s" "$(echo "$sort_kib / 1024" | bc -l)" "$(echo "$bound_kib / 1024" | bc -l)" \
  "$gnu_s" "$(echo "$gnu_kib / 1024" | bc -l)" "$ratio" "$cp_s"
bench_result "sort --by zip,last: time against GNU sort" "$ratio" 2
bench_result "sort --by zip,last: peak MiB at $records records" \
  "$(echo "scale=1; $sort_kib / 1024" | bc -l)" "$(echo "scale=1; $bound_kib / 1024" | bc -l)"

if ((big > 0)); then
  bigwork=$BENCH_TMP/big
  mkdir -p "$bigwork"
  "$bp" -C "$bigwork" sample --name BIG --records "$big" --seed 32 --path-blank --current \
    >/dev/null
  /usr/bin/time -f "%e %M" -o "$BENCH_TMP/time" "$bp" -C "$bigwork" sort --by zip,last >/dev/null
  read -r big_s big_kib <"$BENCH_TMP/time"
  big_bound=$((64 * 1024 + big * 16 / 1024))
  printf 'brightpost sort --by zip,last (%s records): %.3f s, peak %.1f MiB (bound %.1f MiB)\n' \
    "$big" "$big_s" "$(echo "$big_kib / 1024" | bc -l)" "$(echo "$big_bound / 1024" | bc -l)"
  bench_result "sort --by zip,last: peak MiB at $big records" \
    "$(echo "scale=1; $big_kib / 1024" | bc -l)" "$(echo "scale=1; $big_bound / 1024" | bc -l)"
  rm -rf "$bigwork"
fi

# --- further subcommands -------------------------------------------------------------
