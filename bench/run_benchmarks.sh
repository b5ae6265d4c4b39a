#!/usr/bin/env bash
# Every batch job of the suite against cp of the same bytes, in one go: formletter (every
# field in record, sorted, reverse and filtered order, also against gawk; text fields
# only), combine, encout, encin, diskout, diskin, placenorm and the brightpost command's
# sort, check, export and import. Each job runs on all processors and then on one
# (taskset -c 0, or --core N). Run by hand on an idle machine, never in CI. It ends with
# a table of every job: on one processor and on all, wall and CPU seconds, their ratio to
# cp and the target, the peak memory and its bound, the ratio to the read floor (and its
# target where the job writes little), the most threads the job ran, and the CPU on all
# processors against one (threads may cost at most 1.2 times the CPU of one: judged for
# the jobs that ran threads); then the further figures and their targets, and a last line
# with the worst figure against its target.
#   bench/run_benchmarks.sh [--10m] [--records N] [--only NAME,...] [--cores all|one|both]
#                           [--core N] [BUILD_DIR]
# --10m runs every job at 10,000,000 records (combine: two lists of that size) instead of
# 1,000,000, without the gawk yardsticks (FORMLETTER_BENCH_GAWK=1 keeps formletter's).
# --only runs some of formletter, combine, exchange, placenorm, cli (comma-separated).
# --cores chooses the processors (default both: all, then one; gawk's comparison only on
# all); --core the one processor of the runs on one (default 0; also BENCH_CORE).
# BUILD_DIR defaults to build-release beside bench/, built as a release when it has no
# programs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-release
records=1000000
only=""
cores=both
export BENCH_CORE=${BENCH_CORE:-0}
while (($#)); do
  case $1 in
    --10m) records=10000000 ;;
    --records) records=$2; shift ;;
    --only) only=$2; shift ;;
    --cores) cores=$2; shift ;;
    --core) BENCH_CORE=$2; shift ;;
    -h | --help) sed -n '2,21s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
if [[ ! $BENCH_CORE =~ ^[0-9]+$ ]] || ((BENCH_CORE >= $(nproc))); then
  echo "run_benchmarks: --core takes a processor from 0 to $(($(nproc) - 1))" >&2
  exit 2
fi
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
# gawk takes minutes a job at a million records and holds whole lists: not at 10,000,000.
gawk_default=1
((records > 2000000)) && gawk_default=0
started=$SECONDS
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors; one core: $BENCH_CORE)"
for mode in "${modes[@]}"; do
  for bench in formletter combine exchange placenorm cli; do
    [[ -z $only || ,$only, == *,"$bench",* ]] || continue
    gawk_too=$gawk_default
    [[ $mode == one && ${#modes[@]} == 2 ]] && gawk_too=0
    BENCH_CORES=$mode FORMLETTER_BENCH_GAWK=${FORMLETTER_BENCH_GAWK:-$gawk_too} \
      bash "$here/${bench}_bench.sh" "$build" "$records"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $((SECONDS - started)) s in all"

# The table: one line per job and processors (bench_lib.sh's rows), the CPU on all
# processors against one on the line of all; then the further figures. Every judged
# figure is marked ok or MISS, and goes into the closing line.
echo
awk -F'|' -v records="$records" '
  function num(x) { return x != "-" && x != "" }
  function judge(value, target, what) {
    if (!num(value) || !num(target)) return ""
    judged++
    share = value / target
    if (share > 1) { missed++; misses = misses sprintf("\n  %s: %.2f against %s", what, value, target) }
    if (judged == 1 || share > worst) { worst = share; wname = what; wv = value; wt = target }
    return share > 1 ? "MISS" : "ok"
  }
  function cell(value, target, what, digits,   j) {
    if (!num(value)) return sprintf("%-16s", "-")
    j = judge(value, target, what)
    return sprintf("%-16s", sprintf("%." digits "f", value) (num(target) ? " <=" target " " j : ""))
  }
  $1 == "row" {
    name = $2; sub(" \\(" records " records( each)?\\)", "", name); sub("\\(" records " records, ", "(", name)
    key = name SUBSEP $3
    if (!(name in seen)) { seen[name] = 1; order[++n] = name }
    wall[key] = $4; cpu[key] = $5; cp[key] = $6; target[key] = $7; peak[key] = $8 / 1024
    limit[key] = $9 / 1024; floor[key] = $10; ftarget[key] = $11; threads[key] = $12
    next
  }
  $1 == "fig" { figs[++nf] = $0; next }
  END {
    printf "%d records; ratios: wall (and CPU) seconds over cp of the same bytes, synced, in the same run; x floor: wall over dd of the input from the page cache\n", records
    printf "%-52s %-3s %7s %7s %6s  %-16s %6s  %-16s %-16s %7s  %s\n", "job", "on", "wall s", "CPU s", "cp s",
      "wall/cp", "CPU/cp", "peak MiB", "x read floor", "threads", "CPU all/one"
    for (i = 1; i <= n; i++) {
      name = order[i]
      for (m = 1; m <= 2; m++) {
        mode = m == 1 ? "one" : "all"; key = name SUBSEP mode
        if (!(key in wall)) continue
        what = name " [" mode "]"
        ratio = wall[key] / (cp[key] + 0.0005)
        line = sprintf("%-52s %-3s %7.3f %7s %6.3f  %s %6s  %s %s", m == 1 || !((name SUBSEP "one") in wall) ? substr(name, 1, 52) : "",
          mode, wall[key], num(cpu[key]) ? sprintf("%.3f", cpu[key]) : "-", cp[key],
          cell(ratio, target[key], what ": wall against cp", 2),
          num(cpu[key]) ? sprintf("%.2f", cpu[key] / (cp[key] + 0.0005)) : "-",
          cell(peak[key], limit[key], what ": peak MiB", 1),
          num(floor[key]) ? cell(wall[key] / (floor[key] + 0.00005), ftarget[key], what ": wall against the read floor", 2) : sprintf("%-16s", "-"))
        line = line sprintf(" %7s  ", threads[key] == "" ? "-" : threads[key])
        one = name SUBSEP "one"
        # Judged for a job that ran threads on all processors (or whose threads were not
        # counted): one without them has nothing to answer for but noise.
        if (mode == "all" && (one in cpu) && num(cpu[key]) && num(cpu[one]) && cpu[one] > 0)
          line = line (num(threads[key]) && threads[key] <= 1 ? \
            sprintf("%.2f (one thread)", cpu[key] / cpu[one]) : \
            cell(cpu[key] / cpu[one], 1.2, name ": CPU on all processors against one", 2))
        print line
      }
    }
    if (nf) print "\nfurther figures:"
    for (i = 1; i <= nf; i++) {
      split(figs[i], f, "|")
      what = f[2] " [" f[3] "]"
      printf "  %-70s %s\n", what, cell(f[4], f[5], what, 2)
    }
    if (!judged) { print "worst: no figures"; exit 1 }
    printf "\nworst: %s %.2f against the target %s (%.0f%% of it); %d of %d figures miss their target%s\n",
      wname, wv, wt, 100 * worst, missed, judged, misses
  }' "$BENCH_RESULTS"
