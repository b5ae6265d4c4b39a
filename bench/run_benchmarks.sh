#!/usr/bin/env bash
# Every batch job of the suite against cp of the same bytes, in one go: formletter (every
# field in record, sorted, reverse and filtered order, also against gawk; text fields
# only), combine, encout, encin, diskout, diskin, placenorm and the brightpost command's
# sort, check, export and import. Each job runs on all processors and then on one
# (taskset -c 0). Run by hand on an idle machine, never in CI. The last line gives the
# worst figure against its target.
#   bench/run_benchmarks.sh [--10m] [--records N] [--only NAME] [--cores all|one|both] [BUILD_DIR]
# --10m runs every job at 10,000,000 records (combine: two lists of that size) instead of
# 1,000,000. --only runs one of formletter, combine, exchange, placenorm, cli. --cores
# chooses the processors (default both: all, then one; gawk's comparison only on all).
# BUILD_DIR defaults to build-release beside bench/, built as a release when it has no
# programs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-release
records=1000000
only=""
cores=both
while (($#)); do
  case $1 in
    --10m) records=10000000 ;;
    --records) records=$2; shift ;;
    --only) only=$2; shift ;;
    --cores) cores=$2; shift ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
if [[ ! -x $build/bin/formletter ]]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIGHTPOST_TESTS=OFF >/dev/null
  cmake --build "$build" -j6 >/dev/null
fi
command -v gawk >/dev/null || { echo "run_benchmarks: gawk is needed (apt-get install gawk)" >&2; exit 1; }

BENCH_RESULTS=$(mktemp /tmp/brightpost-bench-results.XXXXXX)
export BENCH_RESULTS
trap 'rm -f "$BENCH_RESULTS"' EXIT
case $cores in
  both) modes=(all one) ;;
  all | one) modes=("$cores") ;;
  *) echo "run_benchmarks: --cores all, one or both, not $cores" >&2; exit 2 ;;
esac
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for mode in "${modes[@]}"; do
  for bench in formletter combine exchange placenorm cli; do
    [[ -z $only || $only == "$bench" ]] || continue
    gawk_too=1
    [[ $mode == one && ${#modes[@]} == 2 ]] && gawk_too=0
    BENCH_CORES=$mode FORMLETTER_BENCH_GAWK=${FORMLETTER_BENCH_GAWK:-$gawk_too} \
      bash "$here/${bench}_bench.sh" "$build" "$records"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# Each result line: VALUE TARGET NAME. The worst is the one furthest above its target.
awk '
  { value = $1; target = $2; $1 = $2 = ""; sub(/^  /, "")
    share = value / target
    if (share > 1) missed++
    if (NR == 1 || share > worst) { worst = share; name = $0; wv = value; wt = target } }
  END {
    if (NR == 0) { print "worst: no figures"; exit 1 }
    printf "worst: %s %.2f against the target %s (%.0f%% of it); %d of %d figures miss their target\n",
      name, wv, wt, 100 * worst, missed, NR
  }' "$BENCH_RESULTS"
