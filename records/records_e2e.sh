#!/usr/bin/env bash
# records in real terminals, as two workstations on one list: the same record saved on
# both (the second is shown both versions and keeps its own), different records saved on
# both, a save while formletter holds the whole list (the file-in-use dialogue, T once it
# has gone) and while encin does (then the record it rewrote is shown beside the
# screen's), and SIGKILL inside the writes of a save (the journal's
# and the record's), after which the next program finds the record entirely old or new.
#   records_e2e.sh BIN_DIR (or the build directory)
set -euo pipefail
bin=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $bin && -d $bin/bin ]] && bin=$bin/bin
# shellcheck source=/dev/null
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}" "$bin"

for f in brightpost records formletter encout encin libbp-kill-in-write.so; do
  [[ -e $E2E_BIN/$f ]] || e2e_fail "$f is not built"
done
"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name DEMO --records 300 --seed 3 --deleted 0.1 \
  --current --path-blank >/dev/null
cd "$E2E_WORK"
path=$E2E_TMP/path
mkdir "$path"
for program in mainmenu utility; do
  printf '#!/bin/sh\necho "stand-in %s"\nsleep 100000\n' "$program" >"$path/$program"
  chmod +x "$path/$program"
done
export PATH=$path:$PATH
E2E_ENV="PATH=$path:/usr/bin:/bin"

# --- the second workstation: its own tmux session beside the library's -------------
w2_start() {
  t kill-session -t w2 2>/dev/null || true
  t new-session -d -s w2 -x 80 -y 25 \
    "cd $(printf %q "$E2E_WORK") && env LANG=C.UTF-8 LC_ALL= PATH=$path:/usr/bin:/bin $*; sleep 100000"
}
w2_text() { t capture-pane -p -t w2; }
w2_wait() {
  local deadline=$((SECONDS + ${2:-$E2E_TIMEOUT}))
  until grep -qE -- "$1" <<<"$(w2_text)"; do
    if ((SECONDS >= deadline)); then
      echo "--- workstation 2 ---" >&2
      w2_text >&2
      e2e_fail "workstation 2: timed out waiting for /$1/"
    fi
    sleep 0.03
  done
}
w2_keys() { t send-keys -t w2 "$@"; }
w2_literal() { t send-keys -t w2 -l -- "$1"; }

# The bytes of record N of DEMO.m, as hex.
record_hex() { python3 -c 'import sys
d = open("DEMO.m", "rb").read()
n = int(sys.argv[1])
print(d[(n - 1) * 240:n * 240].hex())' "$1"; }
company_of() { python3 -c 'import sys
d = open("DEMO.m", "rb").read()
n = int(sys.argv[1])
print(d[(n - 1) * 240 + 1:(n - 1) * 240 + 31].decode("cp437").rstrip())' "$1"; }

# open_record N (workstation 1) / w2_open_record N: the record's screen, by number.
open_record() {
  send_keys F
  wait_for 'Find by\.+► '
  send_keys N
  send_text "$1"
  send_keys Enter
  wait_for 'In sorted order|In record order'
  matches 'In sorted order' && send_keys Enter  # record order
  wait_for 'match'
  send_keys Enter
  wait_for "Record $1 of DEMO"
}
w2_open_record() {
  w2_keys F
  w2_wait 'Find by\.+► '
  w2_keys N
  w2_literal "$1"
  w2_keys Enter
  w2_wait 'In sorted order|In record order'
  grep -q 'In sorted order' <<<"$(w2_text)" && w2_keys Enter
  w2_wait 'match'
  w2_keys Enter
  w2_wait "Record $1 of DEMO"
}
# set_company TEXT: on the record screen (at its first field), the company replaced.
set_company() { send_keys Down F1; send_text "$1"; }
w2_set_company() { w2_keys Down F1; w2_literal "$1"; }

# --- the same record on both workstations -------------------------------------------
e2e_start "$E2E_BIN/records"
wait_for 'Records of the List DEMO\.'
w2_start "$E2E_BIN/records"
w2_wait 'Records of the List DEMO\.'
open_record 12
w2_open_record 12
before12=$(record_hex 12)
set_company 'FIRST DESK'
send_keys F10
wait_for 'Record 12 was saved\.'
[[ $(company_of 12) == 'FIRST DESK' ]] || e2e_fail "the first save is not on the disk"
send_keys Enter
w2_set_company 'SECOND DESK'
w2_keys F10
w2_wait 'changed at another workstation'
w2_wait 'FIRST DESK +SECOND DESK'
w2_keys Y
w2_wait 'Record 12 was saved\.'
[[ $(company_of 12) == 'SECOND DESK' ]] || e2e_fail "the kept version is not on the disk"
python3 - "$before12" "$(record_hex 12)" <<'PYEOF' || e2e_fail "record 12 changed beyond its company"
import sys
before, after = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])
assert before[0:1] == after[0:1] and before[31:] == after[31:], "other bytes changed"
PYEOF
w2_keys Enter Escape
send_keys Escape
sleep 0.2

# --- different records on both: no question, both kept --------------------------------
send_keys Escape
w2_keys Escape
wait_for 'Find by'
w2_wait 'Find by'
send_keys Escape
w2_keys Escape
wait_for 'Enter Option'
w2_wait 'Enter Option'
open_record 20
w2_open_record 21
set_company 'TWENTY'
w2_set_company 'TWENTY-ONE'
send_keys F10
w2_keys F10
wait_for 'Record 20 was saved\.'
w2_wait 'Record 21 was saved\.'
[[ $(company_of 20) == TWENTY && $(company_of 21) == TWENTY-ONE ]] ||
  e2e_fail "the two saves are not both on the disk"
send_keys Enter Escape
w2_keys Enter Escape
t kill-session -t w2

# --- formletter holds the whole list: it starts while records shows a record, and the
# save waits with the file-in-use dialogue until it has gone ------------------------
send_keys Escape
wait_for 'Find by'
send_keys Escape
wait_for 'Enter Option'
open_record 30
set_company 'AFTER FORMLETTER'
w2_start "$E2E_BIN/formletter"
w2_wait 'F10|Esc|Enter' 10  # its first screen: records held no lock while the person typed
! grep -q 'already in use' <<<"$(w2_text)" || e2e_fail "formletter met a lock of records"
send_keys F10
wait_for 'The file DEMO is already in use\.' 10
send_keys T
wait_for 'The file DEMO is already in use\.'
w2_keys Escape
w2_wait 'stand-in mainmenu'
send_keys T
wait_for 'Record 30 was saved\.'
[[ $(company_of 30) == 'AFTER FORMLETTER' ]] || e2e_fail "the save after formletter is missing"
send_keys Enter

# --- encin holds the whole list: it has opened it and waits (its own file-in-use
# dialogue for DEMO.zip, which another process holds); the save waits with the
# dialogue; once encin has rewritten the list (coding record 30), the save finds the
# record changed and shows both ---------------------------------------------------------
w2_start "$E2E_BIN/encout"
w2_wait 'Do you want to continue\? \(Y/N\)► Y'
w2_keys Enter
w2_wait 'Press any key to continue' 20
w2_keys Enter
w2_wait 'stand-in utility'
# The coder: the carrier route of every line filled in.
perl -e '
  open(my $in, "<:raw", $ARGV[0]) or die;
  local $/ = "\r\n";
  my @lines = <$in>;
  close $in;
  substr($lines[$_], 136, 4) = sprintf("C%03d", $_ % 1000) for 1 .. $#lines;
  open(my $out, ">:raw", $ARGV[0]) or die;
  print $out @lines;' DEMO.zip
# DEMO.zip held under an open-file-description write lock until the fifo is written to.
mkfifo "$E2E_TMP/release"
python3 - DEMO.zip "$E2E_TMP/release" <<'PYEOF' &
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
open(sys.argv[2] + ".held", "w").close()
open(sys.argv[2]).read()
PYEOF
holder=$!
until [[ -e $E2E_TMP/release.held ]]; do sleep 0.02; done
send_keys F1
send_text 'AFTER ENCIN'  # record 30 is on the screen, its company field being edited
w2_start "$E2E_BIN/encin"
w2_wait 'Do you want to continue\? \(Y/N\)► Y'
w2_keys Enter
w2_wait 'Neither\(X\)\.\.\. \(D/N/X\) \?'
w2_literal X
w2_keys Enter
w2_wait 'is already in use' 10  # encin holds DEMO.m and waits for DEMO.zip
send_keys F10
wait_for 'The file DEMO is already in use\.' 10
echo >"$E2E_TMP/release"
wait "$holder"
w2_keys T
w2_wait 'Do you want to delete the temporary file' 20
w2_keys Enter
w2_wait 'The import process completed properly'
w2_keys Enter
w2_wait 'stand-in utility'
[[ $(python3 -c 'd = open("DEMO.m", "rb").read(); print(d[29 * 240 + 212:29 * 240 + 216].decode())') == C030 ]] ||
  e2e_fail "encin did not code record 30"
send_keys T
wait_for 'changed at another workstation'
wait_for 'Carrier Route\.? +C030'
send_keys T  # theirs: encin's coding kept, this screen's company dropped
wait_for 'Record 30 of DEMO'
[[ $(company_of 30) == 'AFTER FORMLETTER' ]] || e2e_fail "taking theirs changed the company"
send_keys Escape
wait_for 'match'
send_keys Escape
wait_for 'Find by'
send_keys Escape
wait_for 'Enter Option'
send_keys M
wait_for 'stand-in mainmenu'
t kill-session -t w2 2>/dev/null || true
rm -f DEMO.zip

# --- SIGKILL inside a save's writes -------------------------------------------------
# One save: the company and the carrier route of record 40 (bytes 1-30 and 212-215),
# so a cut inside the record's write leaves it part new, part old until rolled back.
# Counted writes (the preload counts writes of 200 bytes and more): 1 is the journal's
# (its header and the old bytes), 2 the record's.
cp DEMO.m "$E2E_TMP/old.m"
save_record_40() {
  open_record 40
  set_company 'KILLED HERE'
  for _ in $(seq 14); do send_keys Down; done
  send_keys F1
  send_text 'R999'
  send_keys F10
}
e2e_start "$E2E_BIN/records"
wait_for 'Enter Option'
save_record_40
wait_for 'Record 40 was saved\.'
send_keys Enter Escape Escape
wait_for 'Find by'
send_keys Escape
wait_for 'Enter Option'
send_keys M
wait_for 'stand-in mainmenu'
cp DEMO.m "$E2E_TMP/new.m"
cmp -s "$E2E_TMP/old.m" "$E2E_TMP/new.m" && e2e_fail "the save changed nothing"
kills=0
whole=${BRIGHTPOST_SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}/tests/e2e/whole_records.py
for cut in "1 0" "1 100" "1 400" "2 0" "2 1" "2 120" "2 239"; do
  read -r at bytes <<<"$cut"
  cp "$E2E_TMP/old.m" DEMO.m
  E2E_ENV="PATH=$path:/usr/bin:/bin LD_PRELOAD=$E2E_BIN/libbp-kill-in-write.so BP_KILL_WRITE_MIN=200 BP_KILL_WRITE_AT=$at BP_KILL_WRITE_BYTES=$bytes BP_KILL_WRITE_LOG=$E2E_TMP/kill.log ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0"
  e2e_start "$E2E_BIN/records"
  wait_for 'Enter Option'
  save_record_40
  wait_exit
  [[ $E2E_STATUS == 137 ]] || e2e_fail "write $at cut at $bytes: records was not killed ($E2E_STATUS)"
  kills=$((kills + 1))
  # The next program of the suite rolls back what the kill left.
  # shellcheck disable=SC2034 # read by e2e_start
  E2E_ENV="PATH=$path:/usr/bin:/bin"
  "$E2E_BIN/brightpost" lists >/dev/null
  [[ ! -e DEMO.m-journal ]] || e2e_fail "write $at cut at $bytes: a journal was left"
  python3 "$whole" "$E2E_TMP/old.m" "$E2E_TMP/new.m" DEMO.m 240 >/dev/null ||
    e2e_fail "write $at cut at $bytes: a torn record"
  cmp -s DEMO.m "$E2E_TMP/old.m" || e2e_fail "write $at cut at $bytes: the record is not the old one"
done
grep -q '^kill 2 120/240 ' "$E2E_TMP/kill.log" || e2e_fail "no kill cut the record's own write"
echo "records_e2e: $kills kills inside a save, each record whole afterwards"
