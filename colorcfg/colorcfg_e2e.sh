#!/usr/bin/env bash
# colorcfg in a real terminal: the colours change on the screen at once (the border as
# the swatch and, in a larger window, around the screen), a refused number of seconds,
# the save that keeps the printer and form-feed codes and blanks the rest, and then
# printcfg starting with the colours chosen.
#   colorcfg_e2e.sh BIN_DIR
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}"

[[ -x $E2E_BIN/colorcfg ]] || e2e_fail "colorcfg is not built"
# The programs hand over to "utility": a stand-in that says so.
path=$E2E_TMP/path
mkdir "$path"
for program in colorcfg printcfg; do
  [[ -x $E2E_BIN/$program ]] && ln -s "$E2E_BIN/$program" "$path/$program"
done
printf '#!/bin/sh\necho "utility started"\n' >"$path/utility"
chmod +x "$path/utility"
run() { e2e_start_shell "PATH=$(printf %q "$path"):/usr/bin:/bin; export PATH; exec $1"; }

# The two-byte integers of a file, little-endian, on one line.
words() { od -An -tu2 --endian=little -v "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
rep() { local i out=(); for ((i = 0; i < $2; i++)); do out+=("$1"); done; echo "${out[*]}"; }
# write_words FILE WORD...: the words as little-endian two-byte integers.
write_words() {
  local file=$1 w
  shift
  : >"$file"
  for w in "$@"; do printf "\\x$(printf %02x $((w & 255)))\\x$(printf %02x $((w >> 8)))" >>"$file"; done
}
# Row N with the SGR sequences tmux re-encodes it with (a colour carried over from an
# earlier row is not repeated: row 1 starts with the screen's colours).
row_colours() { screen_colours | sed -n "${1}p"; }
# wait_colours ROW SEQUENCE-REGEX WHAT: waits until the row's capture matches.
wait_colours() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until row_colours "$1" | grep -q "$2"; do
    ((SECONDS < deadline)) || e2e_fail "$3: $(row_colours "$1" | cat -v)"
    sleep 0.03
  done
}

# A record as printcfg leaves it: codes in both printers, form feed 12 27, bar code 16.
lpt1="27 48 $(rep 0 8) 27 50 $(rep 0 8) 15 $(rep 0 9) 18 $(rep 0 9)"
lpt2="27 56 $(rep 0 8) 27 54 $(rep 0 8) 29 $(rep 0 9) 30 $(rep 0 9)"
write_words "$E2E_WORK/setup.mai" $lpt1 7 0 0 3 $lpt2 12 27 $(rep 0 8) 16 $(rep 0 9) $(rep 8224 70)

run colorcfg
wait_for 'Color Setup Screen\.'
expect_screen 'D\) Change Border Color\.  ███'
expect_screen 'Enter Option\.\.\.'
[[ $(pane_info '#{cursor_y},#{cursor_x}') == "11,37" ]] ||
  e2e_fail "the cursor is not after Enter Option...: $(pane_info '#{cursor_y},#{cursor_x}')"
# F: 7 -> 9 (8 on black is skipped), bright blue; B: blue background; D D: green border.
send_text F
wait_colours 1 $'^\e\\[94m\e\\[40m' "F did not turn the text bright blue"
send_text b
wait_colours 1 $'^\e\\[94m\e\\[44m' "B did not turn the background blue"
send_text DD
wait_colours 8 $'\e\\[32m███' "D D did not show a green border swatch"
# In a larger window the cells around the screen take the border colour.
t resize-window -t e2e -x 100 -y 31
wait_colours 1 $'^\e\\[30m\e\\[42m' "the surround is not green"
t resize-window -t e2e -x 80 -y 25
wait_for '^ {18}╔═'

send_text S
wait_for 'to be displayed on the screen \(1-10 secs\)► 3▬'
send_text 11
send_keys Enter
# Refused: the tone, and the screen again with 11 in the field.
wait_for 'secs\)► 11'
send_keys F1
send_text 4
send_keys Enter
wait_for 'utility started'
expect_status 0

expected="$lpt1 9 1 2 4 $lpt2 12 27 $(rep 0 8) $(rep 8224 80)"
[[ $(words "$E2E_WORK/setup.mai") == "$expected" ]] ||
  e2e_fail "setup.mai holds: $(words "$E2E_WORK/setup.mai")"

# The next program starts with the colours chosen: printcfg's menu in bright blue on
# blue, its title in the other intensity (blue on blue).
if [[ -x $E2E_BIN/printcfg ]]; then
  cp "$E2E_WORK/setup.mai" "$E2E_TMP/before"
  run printcfg
  wait_for 'LPT1 Printer Setup Menu\.'
  row_colours 1 | grep -q $'^\e\\[94m\e\\[44m' || e2e_fail "printcfg's menu: $(row_colours 1 | cat -v)"
  row_colours 3 | grep -q $'\e\\[34mLPT1' || e2e_fail "printcfg's title: $(row_colours 3 | cat -v)"
  send_text M
  wait_for 'utility started'
  cmp -s "$E2E_TMP/before" "$E2E_WORK/setup.mai" || e2e_fail "printcfg's M changed setup.mai"
fi

e2e_pass
