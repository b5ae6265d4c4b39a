#!/usr/bin/env bash
# brightpost sort and the main menu's Sort screen after a rewrite of the list was killed
# inside its write of the list: placenorm (the real binary, in tmux) rewrites the cities
# of a generated list and is killed by the kill-in-write preload part-way through the
# list's write, which leaves its journal and records half new. The sort must roll the
# journal back before it reads the list (as every other open does): afterwards no journal
# is left, the list is the old one byte for byte, and the sorted-order file is the one a
# sort of the old list writes.
#
#   tests/e2e/sort_after_kill_test.sh BIN_DIR [RECORDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tmux_lib.sh
source "$here/tmux_lib.sh" "${1:-}"
records=${2:-20000}
name=KILL
preload=$E2E_BIN/libbp-kill-in-write.so
city_mai=$E2E_BIN/../share/city.mai
for f in "$E2E_BIN/brightpost" "$E2E_BIN/placenorm" "$E2E_BIN/mainmenu" "$preload" "$city_mai"; do
  [[ -e $f ]] || e2e_fail "missing $f (build everything first)"
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0
stubs=$E2E_TMP/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\nexit 0\n' >"$stubs/utility"
chmod +x "$stubs/utility"
base_env="PATH=$stubs:/usr/bin:/bin ASAN_OPTIONS=$ASAN_OPTIONS BP_KILL_WRITE_MIN=16384"
store=$E2E_TMP/store
mkdir -p "$store"

"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name "$name" --records "$records" --current \
  --path-blank --bad-cities 0.5 --seed 9 >/dev/null
cp "$city_mai" "$E2E_WORK/city.mai"
cp "$E2E_WORK/$name.m" "$store/old.m"
# The sorted order of the old list, from a copy of the workspace.
cp -r "$E2E_WORK" "$store/ref"
"$E2E_BIN/brightpost" -C "$store/ref" sort --by city,last >/dev/null

# An uninterrupted run, logging its large writes: the first one of the list is the
# write to cut.
E2E_ENV="$base_env LD_PRELOAD=$preload BP_KILL_WRITE_LOG=$store/writes.log"
e2e_start "$E2E_BIN/placenorm"
wait_exit 300
[[ $E2E_STATUS == 0 ]] || e2e_fail "placenorm ended with status $E2E_STATUS"
cmp -s "$E2E_WORK/$name.m" "$store/old.m" && e2e_fail "placenorm changed nothing"
at=$(awk -v list="/$name.m" '$3 ~ list"$" { print $1; exit }' "$store/writes.log")
[[ -n $at ]] || e2e_fail "placenorm made no large write of the list"

# kill_placenorm: the list as it was, then placenorm killed inside its write of the list.
kill_placenorm() {
  cp "$store/old.m" "$E2E_WORK/$name.m"
  rm -f "$E2E_WORK/$name.srt"
  E2E_ENV="$base_env LD_PRELOAD=$preload BP_KILL_WRITE_AT=$at BP_KILL_WRITE_SEED=3 BP_KILL_WRITE_LOG=$store/kill.log"
  e2e_start "$E2E_BIN/placenorm"
  wait_exit 300
  E2E_ENV=$base_env
  [[ $E2E_STATUS == 137 ]] || e2e_fail "placenorm was not killed inside write $at"
  [[ -e $E2E_WORK/$name.m-journal ]] || e2e_fail "the kill left no journal"
  cmp -s "$E2E_WORK/$name.m" "$store/old.m" && e2e_fail "the kill left the list untouched"
  return 0
}

# check WHO: no journal left, the old list, the old list's sorted order.
check() {
  [[ -e $E2E_WORK/$name.m-journal ]] && e2e_fail "$1 left the journal"
  cmp -s "$E2E_WORK/$name.m" "$store/old.m" || e2e_fail "the list is not the old one after $1"
  cmp -s "$E2E_WORK/$name.srt" "$store/ref/$name.srt" ||
    e2e_fail "the sorted order of $1 is not that of the old list"
  return 0
}

kill_placenorm
out=$("$E2E_BIN/brightpost" -C "$E2E_WORK" sort --by city,last 2>&1) ||
  e2e_fail "brightpost sort: $out"
check "brightpost sort"

kill_placenorm
e2e_start "$E2E_BIN/mainmenu"
wait_for 'Brightpost Main Menu\.'
send_text s
wait_for 'Sort the Current List\.'
send_text c # city
wait_for 'Descending \(Y/N\)\?'
send_text n
wait_for 'Second key'
send_text l # last name
wait_for 'Descending \(Y/N\)\?'
send_text n
wait_for 'Third key'
send_keys Enter
wait_for "$name is sorted: $records records\\. Press any key" 60
send_text ' '
wait_for 'Brightpost Main Menu\.'
send_text q
wait_exit
expect_status 0
check "the menu's Sort screen"
e2e_pass
