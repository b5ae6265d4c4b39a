#!/usr/bin/env bash
# printcfg in a real terminal: a first run with the Epson table for LPT1, NEC for LPT2
# and the form-feed and bar-code defaults, checked against the record it must write;
# then a run left with M in the LPT2 menu, which must leave setup.mai as it was.
#   printcfg_e2e.sh BIN_DIR
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}"

[[ -x $E2E_BIN/printcfg ]] || e2e_fail "printcfg is not built"
# printcfg hands over to "utility": a stand-in that says so.
path=$E2E_TMP/path
mkdir "$path"
ln -s "$E2E_BIN/printcfg" "$path/printcfg"
printf '#!/bin/sh\necho "utility started"\n' >"$path/utility"
chmod +x "$path/utility"
run() { e2e_start_shell "PATH=$(printf %q "$path"):/usr/bin:/bin; export PATH; exec $1"; }

# The 174 two-byte integers of a file, little-endian, on one line.
words() { od -An -tu2 --endian=little -v "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
# rep VALUE COUNT: VALUE COUNT times, blank-separated.
rep() { local i out=(); for ((i = 0; i < $2; i++)); do out+=("$1"); done; echo "${out[*]}"; }

# ---- a first run on a missing setup.mai ----
run printcfg
wait_for 'LPT1 Printer Setup Menu\.'
expect_screen 'E\) Epson and Compatibles\.'
expect_screen 'M\) Return to Menu \(without saving\)\.'
[[ $(pane_info '#{cursor_y},#{cursor_x}') == "15,37" ]] ||
  e2e_fail "the cursor is not after Enter Option...: $(pane_info '#{cursor_y},#{cursor_x}')"
[[ -e $E2E_WORK/setup.mai && ! -s $E2E_WORK/setup.mai ]] || e2e_fail "setup.mai is not created empty"
send_text x  # refused: the menu stays
send_text e
wait_for 'attached to LPT1\.'
expect_screen '8 lines per inch +► 27▬,  48, ▬▬▬, '
expect_screen 'Condensed \(16\.7 cpi\)►  15, ▬▬▬'
expect_screen 'Press F10 when finished\.'
send_keys F10
send_text y
wait_for 'LPT2 Printer Setup Menu\.'
send_text N
wait_for 'attached to LPT2\.'
# Enter through all 40 slots, typed ahead.
send_keys $(rep Enter 40)
send_text Y
wait_for 'Form Feed +► 12▬, ▬▬▬'
expect_screen 'feed after each label is printed:'
send_keys $(rep Enter 10)
send_text y
wait_for 'Insert barcode after► 16▬, ▬▬▬'
expect_screen "print barcodes automatically\?' with a Yes\."
send_keys F10
send_text y
wait_for 'utility started'
expect_status 0

epson="27 48 $(rep 0 8) 27 50 $(rep 0 8) 15 $(rep 0 9) 18 $(rep 0 9)"
expected="$epson 7 0 0 3 $epson 12 $(rep 0 9) 16 $(rep 0 9) $(rep 8224 70)"
[[ $(stat -c %s "$E2E_WORK/setup.mai") == 348 ]] || e2e_fail "setup.mai is not one record"
[[ $(words "$E2E_WORK/setup.mai") == "$expected" ]] ||
  e2e_fail "setup.mai holds: $(words "$E2E_WORK/setup.mai")"

# ---- M in the LPT2 menu writes nothing, whatever was chosen for LPT1 ----
cp "$E2E_WORK/setup.mai" "$E2E_TMP/before"
run printcfg
wait_for 'LPT1 Printer Setup Menu\.'
send_text H
wait_for 'attached to LPT1\.'
send_keys F10
send_text Y
wait_for 'LPT2 Printer Setup Menu\.'
send_text m
wait_for 'utility started'
expect_status 0
cmp -s "$E2E_TMP/before" "$E2E_WORK/setup.mai" || e2e_fail "M in the LPT2 menu changed setup.mai"

e2e_pass
