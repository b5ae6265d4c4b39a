#!/usr/bin/env bash
# combine in a real terminal: two sample lists, a refused name, the merge, the closing
# screen and the hand-over; then the files read back (the new data file record by
# record against the two sources, the table, current.mai) and the new list opening as
# the current file in another program.
#   combine_e2e.sh BIN_DIR (or the build directory)
set -euo pipefail
bin=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $bin && -d $bin/bin ]] && bin=$bin/bin
# shellcheck source=/dev/null
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}" "$bin"

# --- The workspace: DEMO (current) and BRANCH, both in the working directory -------
sample=$E2E_BIN/brightpost
[[ -x $sample ]] || e2e_fail "brightpost is not built"
"$sample" sample --dir "$E2E_WORK" --name DEMO --records 300 --seed 3 --deleted 0.1 --current \
  --path-blank >/dev/null
"$sample" sample --dir "$E2E_WORK" --name BRANCH --records 200 --seed 4 --deleted 0.2 \
  --path-blank >/dev/null
cd "$E2E_WORK"
echo "companion k1" >DEMO.k1
cp DEMO.m "$E2E_TMP/DEMO.m.before"
cp BRANCH.m "$E2E_TMP/BRANCH.m.before"
cp mfnames.mai "$E2E_TMP/mfnames.before"

# The programs handed over to are stand-ins that say who started them.
path=$E2E_TMP/path
mkdir "$path"
for program in mainmenu utility; do
  printf '#!/bin/sh\necho "stand-in %s"\n' "$program" >"$path/$program"
  chmod +x "$path/$program"
done
export PATH=$path:$PATH

# --- The name screen, a refused name, Up, the merge --------------------------------
e2e_start "$E2E_BIN/combine"
wait_for 'Enter name of first file to be merged►\.\.\.\.\.\.▬{8}'
expect_screen 'Enter name of second file to be merged►\.\.\.\.\.▬{8}'
expect_screen 'Enter name of the new file to be created►\.\.\.▬{8}'
expect_screen '\(Esc: Exit\)'
[[ $(screen_row 3) == "  ╔"* ]] || e2e_fail "the box does not start at row 3, column 3"

send_text 'de-mo'
send_keys Enter
wait_for '<<< Invalid File Name >>>'
grep -qE '^  ║ {35}<<< Invalid File Name >>>' <<<"$(screen_row 6)" ||
  e2e_fail "the refusal is not at row 6, column 39"
wait_gone '<<< Invalid File Name >>>' 6

send_text 'demo'
send_keys Enter
send_text 'Brnch'
send_keys Up  # back to the first field, which keeps "demo"
send_keys Enter
send_keys F1  # the second field emptied, then typed again
send_text 'branch'
send_keys Enter
send_text 'Merged'
send_keys Enter
wait_for 'have been merged into Merged\.' 20
expect_screen 'demo and branch have been merged into Merged\.'
expect_screen 'Merged is now the current file\. Some records will be'
expect_screen 'merged\. The user defined file \(fields\) have not been merged\.'
expect_screen 'Press any key to return to main menu\.\.\.'
send_keys Space
wait_for 'stand-in mainmenu'
expect_status 0

# --- The files read back ------------------------------------------------------------
[[ -f Merged.m && -f Merged.k1 ]] || e2e_fail "the new files are not named as typed"
[[ ! -e Merged.um && ! -e Merged.srt ]] || e2e_fail "files other than .m .k1 .k2 .del were copied"
cmp -s DEMO.k1 Merged.k1 || e2e_fail "DEMO.k1 was not copied whole"
cmp -s DEMO.m "$E2E_TMP/DEMO.m.before" || e2e_fail "the first list was written"
cmp -s BRANCH.m "$E2E_TMP/BRANCH.m.before" || e2e_fail "the second list was written"
[[ $(cat current.mai) == "MERGED  " ]] || e2e_fail "current.mai does not name MERGED"
python3 - "$E2E_TMP/mfnames.before" <<'EOF' || e2e_fail "the merged files are not as expected"
import sys
first = open("DEMO.m", "rb").read()
second = open("BRANCH.m", "rb").read()
merged = open("Merged.m", "rb").read()
size = 240
expected = bytearray()
for i in range(0, len(first) - len(first) % size, size):
    r = bytearray(first[i:i + size])
    if r[0] != ord("D"):
        r[189:193] = bytes(4)
    expected += r
kept = 0
for i in range(0, len(second) - len(second) % size, size):
    r = bytearray(second[i:i + size])
    if r[0] == ord("D"):
        continue
    r[0] = ord(" ")
    r[189:193] = bytes(4)
    r[216:240] = bytes(24)
    expected += r
    kept += 1
assert merged == bytes(expected), "Merged.m differs from the expected records"
assert kept < len(second) // size, "the second list had no deleted record to leave out"
table_before = open(sys.argv[1], "rb").read()
table = open("mfnames.mai", "rb").read()
assert table[:len(table_before)] == table_before, "existing table entries changed"
assert len(table) == len(table_before) + 264, "not exactly one entry appended"
demo = next(table_before[i:i + 264] for i in range(0, len(table_before), 264)
            if table_before[i:i + 8] == b"DEMO    ")
new = table[-264:]
assert new[:8] == b"MERGED  " and new[8:38] == b" " * 30, "name or path of the new entry"
assert new[38:] == demo[38:], "the new entry is not a copy of DEMO's"
EOF

# --- The new list is the current file for the other programs -------------------------
if [[ -x $E2E_BIN/encout ]]; then
  e2e_start "$E2E_BIN/encout"
  wait_for 'MERGED\.zip'
  send_keys Escape
  wait_for 'stand-in (utility|mainmenu)'
fi

# --- Esc on the name screen leaves for the main menu, nothing written ----------------
cp mfnames.mai "$E2E_TMP/mfnames.after"
e2e_start "$E2E_BIN/combine"
wait_for 'Enter name of first file to be merged'
send_text 'demo'
send_keys Enter
wait_for 'demo▬▬▬▬'
send_keys Escape
wait_for 'stand-in mainmenu'
expect_status 0
cmp -s mfnames.mai "$E2E_TMP/mfnames.after" || e2e_fail "Esc changed the table"

e2e_pass
