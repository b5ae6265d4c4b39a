#!/usr/bin/env bash
# brightpost duplicates on a generated list with planted duplicates and near misses
# (bench/plant_duplicates.py): its precision and recall against what was planted, its
# time on one core (taskset -c 0, or BENCH_CORE) and on all, and its peak memory, beside cp of the list
# and the page-cache read floor (dd of the list to /dev/null) in the same run.
#   bench/duplicates_bench.sh BUILD_DIR [RECORDS] [SHARE]
# RECORDS defaults to 1,000,000; SHARE (default 0.01) is the part of the records that get
# a planted duplicate, and as many get a near miss. Best of three runs each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: duplicates_bench.sh BUILD_DIR [RECORDS] [SHARE]}" && pwd)
records=${2:-1000000}
share=${3:-0.01}
core=${BENCH_CORE:-0}
bp=$build/bin/brightpost
[[ -x $bp ]] || { echo "duplicates_bench: brightpost is not built in $build" >&2; exit 1; }
tmp=$(mktemp -d /tmp/brightpost-dups.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
"$bp" init "$tmp/w" >/dev/null
"$bp" -C "$tmp/w" sample --name DUPS --records "$records" --seed 11 --path-blank >/dev/null
python3 "$here/plant_duplicates.py" plant "$tmp/w/DUPS.m" "$tmp/truth" --share "$share" --seed 11
list=$tmp/w/DUPS.m

# The timer to the microsecond (bench/timeit.c), or GNU time (to the hundredth).
timer=(/usr/bin/time -f "%e %M %U %S" -o "$tmp/time")
cc -O2 -pthread -o "$tmp/timeit" "$here/timeit.c" 2>/dev/null && timer=("$tmp/timeit" -o "$tmp/time")
best() {  # best wall seconds, its CPU seconds and the largest peak of three runs of "$@"
  local b='' c='' p=0 s u k k0
  for _ in 1 2 3; do
    "${timer[@]}" "$@" >"$tmp/out" 2>/dev/null
    read -r s k u k0 _ <"$tmp/time"
    if [[ -z $b ]] || (($(echo "$s < $b" | bc -l))); then b=$s; c=$(echo "$u + $k0" | bc -l); fi
    ((k > p)) && p=$k
  done
  printf '%s %s %s\n' "$b" "$c" "$p"
}
cat "$list" >/dev/null
read -r cp_s _ _ < <(best cp "$list" "$tmp/copy")
rm -f "$tmp/copy"
read -r dd_s _ _ < <(best dd if="$list" of=/dev/null bs=1M)
read -r one one_cpu one_peak < <(best taskset -c "$core" "$bp" -C "$tmp/w" duplicates DUPS --format csv)
read -r all all_cpu all_peak < <(best "$bp" -C "$tmp/w" duplicates DUPS --format csv)
"$bp" -C "$tmp/w" duplicates DUPS --format csv >"$tmp/report.csv" 2>/dev/null
quality=$(python3 "$here/plant_duplicates.py" score "$tmp/truth" "$tmp/report.csv" || true)
size=$(stat -c %s "$list")
printf 'duplicates, %s records (%s MiB): %s\n' "$((size / 240))" "$((size >> 20))" "$quality"
printf '  one core: %.3f s (CPU %.3f s), peak %.1f MiB; all cores: %.3f s (CPU %.3f s), peak %.1f MiB\n' \
  "$one" "$one_cpu" "$(echo "$one_peak / 1024" | bc -l)" "$all" "$all_cpu" "$(echo "$all_peak / 1024" | bc -l)"
printf '  cp %.3f s (%.2fx), read floor (dd) %.3f s (%.2fx), target 3 s on one core and 64 MiB\n' \
  "$cp_s" "$(echo "$one / ($cp_s + 0.0005)" | bc -l)" "$dd_s" "$(echo "$one / ($dd_s + 0.0005)" | bc -l)"
