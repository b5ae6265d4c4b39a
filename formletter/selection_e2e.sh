#!/usr/bin/env bash
# formletter's criteria screen in a real terminal: Alt-S adds a select code to the
# list's table and saves it with F10; select code A and a state list pick the records,
# Alt-O opens the zip list window; the WordPerfect merge of record numbers is checked
# against the list: every active record with code A in one of the two states, in
# record order.
#   selection_e2e.sh BIN_DIR (or the build dir holding bin/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arg=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $arg && -d $arg/bin ]] && arg=$arg/bin
lib=${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}
# shellcheck source=/dev/null
source "$lib" "$arg"

export E2E_ENV="PATH=/usr/bin:/bin"
"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name DEMO --records 2000 --current \
  --path-blank --seed 11 >/dev/null
cp "$E2E_WORK/DEMO.sel" "$E2E_TMP/sel.before"

# The states of the first two active records with code A: the list the window takes.
read -r state1 state2 < <(python3 - "$E2E_WORK/DEMO.m" <<'PY'
import sys
mail = open(sys.argv[1], "rb").read()
states = []
for i in range(len(mail) // 240):
    r = mail[i * 240:(i + 1) * 240]
    state = r[147:149].decode("cp437")
    if r[0:1] != b"D" and b"A" in r[158:168].rstrip(b" ") and state not in states:
        states.append(state)
print(states[0], states[1])
PY
)

e2e_start "$E2E_BIN/formletter"
wait_for 'Create Mail Merge File Selection Options'

# The select-code editor from the first field: code 13 is the first empty entry.
send_keys M-s
wait_for 'Select Code Definition Screen for DEMO\.'
for _ in $(seq 24); do send_keys Enter; done
send_text z
send_keys Enter
send_text 'Zeta test'
send_keys F10
wait_gone 'Select Code Definition Screen'
expect_screen 'Start at Label #► 1'
expect_screen 'Press Alt O in'

# Start, limit, select code a, logic, then the state window with two states.
send_keys Enter Enter
send_text a
send_keys Enter Enter
send_text y
send_keys Enter
wait_for 'Enter States to Select:'
send_text "${state1,,}"
send_keys Enter
send_text "$state2"
send_keys F10
wait_gone 'Enter States to Select:'
# The zip window opens with Alt-O from the zip field and closes with F10.
send_keys Enter Enter
send_keys M-o
wait_for 'Enter Specific Zip Codes:'
send_keys F10
wait_gone 'Enter Specific Zip Codes:'
send_keys F10

wait_for 'Output file type: Quote/Comma delimited or WordPerfect \(Q/W\)'
send_text W
send_keys Enter
send_keys Enter
send_keys Enter
wait_for 'Enter the letters corresponding'
send_text O
send_keys Enter
send_text picked.txt
send_keys Enter
wait_for 'Append or Overwrite'
send_keys Enter
wait_exit 30
expect_status 0

python3 - "$E2E_WORK" "$E2E_TMP/sel.before" "$state1" "$state2" <<'PY' ||
import sys

work, before_path, state1, state2 = sys.argv[1:5]
mail = open(work + "/DEMO.m", "rb").read()
sel = open(work + "/DEMO.sel", "rb").read()
before = open(before_path, "rb").read()
merged = open(work + "/picked.txt", "rb").read()

# The table: entry 13 added, everything else kept byte for byte.
assert len(sel) == 1080, "the .sel file has %d bytes" % len(sel)
assert sel[:360] == before[:360] and sel[390:] == before[390:], "other entries changed"
assert sel[360:390] == b"Z" + b" " * 9 + b"Zeta test" + b" " * 11, sel[360:390]

wanted = []
for n in range(1, len(mail) // 240 + 1):
    r = mail[(n - 1) * 240:n * 240]
    if r[0:1] == b"D" or b"A" not in r[158:168].rstrip(b" "):
        continue
    if r[147:149].upper().decode("cp437") in (state1.upper(), state2.upper()):
        wanted.append(n)
expected = b"".join(b"%d\x12\x05\r\n" % n for n in wanted)
assert wanted, "no record selected"
assert merged == expected, "%d bytes written, %d records wanted" % (len(merged), len(wanted))
print("selection_e2e: %d records with code A in %s and %s" % (len(wanted), state1, state2))
PY
  e2e_fail "the selection is wrong"
e2e_pass
