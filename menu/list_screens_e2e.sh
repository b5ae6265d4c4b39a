#!/usr/bin/env bash
# The main menu's list screens in a real terminal: choose another current list from the
# box (the menu's current-list line follows), sort it by two keys, and the sorted-order
# file is the one `brightpost sort` writes for the same keys.
#   list_screens_e2e.sh BIN_DIR
# shellcheck source=tests/e2e/tmux_lib.sh
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}"

bp=$E2E_BIN/brightpost
"$bp" -C "$E2E_WORK" init >/dev/null || e2e_fail "brightpost init failed"
"$bp" -C "$E2E_WORK" sample --name DEMO --records 500 --current --path-blank --seed 1 >/dev/null
"$bp" -C "$E2E_WORK" sample --name BRANCH --records 700 --path-blank --seed 2 >/dev/null
rm -f "$E2E_WORK/BRANCH.srt"

e2e_start "$E2E_BIN/mainmenu"
wait_for 'Brightpost Main Menu\.'
expect_screen 'C\) Choose the Current List\.'
expect_screen 'Current Mail File: DEMO'
send_text c
wait_for 'Choose the Current List\.'
expect_screen '► DEMO +500'
expect_screen 'BRANCH +700'
send_keys Down
send_keys Enter
wait_for 'Current Mail File: BRANCH'
[[ $(cat "$E2E_WORK/current.mai") == "BRANCH  " ]] || e2e_fail "current.mai does not name BRANCH"

send_text s
wait_for 'Sort the Current List\.'
expect_screen 'BRANCH'
send_text c  # city
wait_for 'Descending \(Y/N\)\?'
send_text n
wait_for 'Second key'
send_text f  # first name, descending
wait_for 'Descending \(Y/N\)\?'
send_text y
wait_for 'Third key'
send_keys Enter
wait_for 'BRANCH is sorted: 700 records\. Press any key'
send_text ' '
wait_for 'Brightpost Main Menu\.'
send_text q
wait_exit
expect_status 0

cp "$E2E_WORK/BRANCH.srt" "$E2E_TMP/menu.srt"
"$bp" -C "$E2E_WORK" sort branch --by city,-first >/dev/null || e2e_fail "brightpost sort failed"
cmp -s "$E2E_TMP/menu.srt" "$E2E_WORK/BRANCH.srt" ||
  e2e_fail "the menu's sorted order differs from the command's"
(($(stat -c %s "$E2E_TMP/menu.srt") == 700 * 4)) || e2e_fail "BRANCH.srt has the wrong length"
e2e_pass
