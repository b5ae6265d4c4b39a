#!/usr/bin/env bash
# Ctrl-C in the middle of formletter's walk over a large list, in a real terminal: the
# program ends at once with status 130, and the merge file holds every record the restart
# line passed (the last position it shows), whole, and nothing after it. In record order
# and in sorted order, with the walk's threads and on one processor (taskset).
#   interrupt_e2e.sh BIN_DIR (or the build dir holding bin/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arg=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $arg && -d $arg/bin ]] && arg=$arg/bin
lib=${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}
# shellcheck source=/dev/null
source "$lib" "$arg"

export E2E_ENV="PATH=/usr/bin:/bin"
records=${INTERRUPT_E2E_RECORDS:-1000000}
"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name BIG --records "$records" --current \
  --path-blank --seed 11 >/dev/null
"$E2E_BIN/brightpost" -C "$E2E_WORK" sort --by zip,last >/dev/null

# merge ORDER PREFIX...: starts formletter (under PREFIX, a command such as taskset, or
# none) and types the keys of a quote/comma merge of the record number and every other
# field into merge.txt, in ORDER (record or sorted).
merge() {
  local order=$1
  shift
  rm -f "$E2E_WORK/merge.txt"
  e2e_start "$@" "$E2E_BIN/formletter"
  wait_for 'Selection Options'
  local keys=(F10 Enter)
  [[ $order == sorted ]] && keys+=(Y)
  keys+=(Enter Enter)
  [[ $order == sorted ]] && keys+=(Enter)
  keys+=(OABCDEFGHIJKLMNP Enter merge.txt Enter Enter 2 Friend Enter)
  send_keys "${keys[@]}"
}

# The whole merge file of each order, to compare the interrupted ones with.
for order in record sorted; do
  merge "$order"
  wait_exit 120
  expect_status 0
  mv "$E2E_WORK/merge.txt" "$E2E_TMP/whole-$order.txt"
done

# interrupted ORDER PREFIX...: one run in ORDER under PREFIX, Ctrl-C once the restart
# line is under way; checks the file against the whole one.
interrupted() {
  local order=$1
  shift
  local name="$order order${1:+ under $*}"
  merge "$order" "$@"
  wait_for 'Restart Record # is +[0-9]'
  send_keys C-c
  wait_exit 60
  [[ $E2E_STATUS == 130 ]] ||
    e2e_fail "$name: exit status $E2E_STATUS, expected 130 (the walk ended before Ctrl-C?)"
  local shown
  shown=$(screen_text | sed -n 's/.*Restart Record # is *\([0-9,]*\).*/\1/p' | tr -d ,)
  [[ -n $shown ]] || e2e_fail "$name: no restart line left on the screen"
  python3 - "$E2E_WORK/BIG.srt" "$E2E_TMP/whole-$order.txt" "$E2E_WORK/merge.txt" "$order" \
    "$shown" <<'PY' ||
import sys

srt_path, whole_path, merge_path, order, shown = sys.argv[1:6]
shown = int(shown)
srt = open(srt_path, "rb").read()
whole = open(whole_path, "rb").read()
merge = open(merge_path, "rb").read()

def mbf(b):
    if b[3] == 0:
        return 0
    mantissa = ((b[2] & 0x7F) << 16) | (b[1] << 8) | b[0]
    return round((1 + mantissa / 8388608) * 2.0 ** (b[3] - 129))

# The position of each record in the walk: itself, or its place in the sorted order.
position = {}
if order == "sorted":
    for p in range(1, len(srt) // 4 + 1):
        position.setdefault(mbf(srt[4 * (p - 1):4 * p]), p)
# The whole file's records up to the last position the restart line showed.
expected = 0
for line in whole.split(b"\r\n")[:-1]:
    record = int(line.split(b",", 1)[0].strip(b'"'))
    if position.get(record, record) > shown:
        break
    expected += len(line) + 2
if merge != whole[:expected]:
    same = next((i for i, (a, b) in enumerate(zip(merge, whole)) if a != b), min(len(merge), expected))
    sys.exit("the restart line shows %d: %d bytes expected, the file has %d (the same for %d)"
             % (shown, expected, len(merge), same))
print("Ctrl-C at position %d: the %d bytes of every record it passed" % (shown, expected))
PY
    e2e_fail "$name: the merge file does not hold what the restart line passed"
}

interrupted record
interrupted sorted
interrupted record taskset -c 0
interrupted sorted taskset -c 0
e2e_pass
