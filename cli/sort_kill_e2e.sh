#!/usr/bin/env bash
# brightpost sort replaces the sorted-order file whole: killed (SIGKILL) at chosen moments
# of its run, or stopped by a file-size limit, it leaves the old NAME.srt as it was or the
# new one complete, never an empty or half-written one; a NAME.srt that is a link to a
# file outside is replaced by the new file, the outside file untouched.
#   sort_kill_e2e.sh BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}" "${1:-}"
bp=$E2E_BIN/brightpost
work=$E2E_WORK

"$bp" -C "$work" sample --name KILL --records 400000 --current --path-blank --seed 5 >/dev/null
"$bp" -C "$work" sort --by zip >/dev/null
cp "$work/KILL.srt" "$E2E_TMP/old.srt"
"$bp" -C "$work" sort --by -last,first,city >/dev/null
cp "$work/KILL.srt" "$E2E_TMP/new.srt"
cmp -s "$E2E_TMP/old.srt" "$E2E_TMP/new.srt" && e2e_fail "the two orders are the same"

whole() {  # what the kill left: the old file or the new one
  cmp -s "$work/KILL.srt" "$E2E_TMP/old.srt" && { echo old; return; }
  cmp -s "$work/KILL.srt" "$E2E_TMP/new.srt" && { echo new; return; }
  echo "neither ($(stat -c %s "$work/KILL.srt") bytes)"
}

# Kills from the start of the run to past its end: early ones find the old file, late ones
# the new one, none anything else.
seen=""
for delay in 0 0.02 0.05 0.08 0.12 0.16 0.2 0.3 0.5 0.8; do
  cp "$E2E_TMP/old.srt" "$work/KILL.srt"
  "$bp" -C "$work" sort --by -last,first,city >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  state=$(whole)
  [[ $state == old || $state == new ]] || e2e_fail "killed after ${delay}s: KILL.srt is $state"
  seen+=" $state"
done
echo "kills after 0 to 0.8 s left:$seen"
[[ $seen == *old* ]] || e2e_fail "no kill came before the rename (the list is sorted too fast)"

# A file-size limit below the new file's size: the sort fails, the old file stays.
cp "$E2E_TMP/old.srt" "$work/KILL.srt"
status=0
(ulimit -f 1000 && trap '' XFSZ && exec "$bp" -C "$work" sort --by -last,first,city) \
  >/dev/null 2>"$E2E_TMP/limit.err" || status=$?
[[ $status == 4 ]] || e2e_fail "with a file-size limit the sort ended with status $status"
[[ $(whole) == old ]] || e2e_fail "with a file-size limit KILL.srt is $(whole)"
# And the next sort, without the limit, completes over what that one left beside it.
"$bp" -C "$work" sort --by -last,first,city >/dev/null
[[ $(whole) == new ]] || e2e_fail "the sort after a stopped one left KILL.srt $(whole)"
[[ ! -e $work/KILL.srt-new ]] || e2e_fail "KILL.srt-new was left beside the list"

# A link to a file outside: replaced, the file it named untouched.
echo "not a sorted order" >"$E2E_TMP/outside"
rm "$work/KILL.srt"
ln -s "$E2E_TMP/outside" "$work/KILL.srt"
"$bp" -C "$work" sort --by -last,first,city >/dev/null
[[ ! -L $work/KILL.srt && $(whole) == new ]] || e2e_fail "the link was not replaced by the order"
[[ $(cat "$E2E_TMP/outside") == "not a sorted order" ]] || e2e_fail "the file outside was written"
echo "sort_kill: passed"
