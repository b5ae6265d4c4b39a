#!/usr/bin/env bash
# Two real programs on one list in real terminals: the second meets the file-in-use
# dialogue while the first holds the list, goes on with T once the first has ended,
# and the hand-over to a program that is not installed ends with a notice.
source "$(dirname "$0")/../../tests/e2e/tmux_lib.sh"

stubs=$E2E_TMP/stubs
mkdir -p "$stubs" "$E2E_WORK/A"
for menu in mainmenu utility; do
  printf '#!/bin/sh\necho %s >>"%s/handed-over"\n' "$menu" "$E2E_TMP" >"$stubs/$menu"
  chmod +x "$stubs/$menu"
done
"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name smith --records 2500 --current \
  --path-blank --seed 7 >/dev/null

# The first program: diskout, stopped at its first diskette prompt with the list open.
E2E_ENV="PATH=$stubs:$E2E_BIN:/usr/bin:/bin"
e2e_start "$E2E_BIN/diskout"
wait_for 'Do you want to continue\? \(Y/N\)'
send_keys Enter
wait_for 'Enter the drive letter'
send_text a
send_keys Enter
wait_for 'Please insert diskette #  1  into drive A'

# The second program in a second terminal, started on the same list.
second() { t "$@"; }
second new-session -d -s second -x 80 -y 25 \
  "cd $(printf %q "$E2E_WORK") && env LANG=C.UTF-8 PATH=$(printf %q "$stubs:$E2E_BIN:/usr/bin:/bin") $(printf %q "$E2E_BIN/diskout"); echo \$? >$(printf %q "$E2E_TMP/second-status"); sleep 100000"
second_screen() { t capture-pane -p -t second; }
second_wait() {
  local deadline=$((SECONDS + 5))
  until grep -qE -- "$1" <<<"$(second_screen)"; do
    ((SECONDS < deadline)) || { second_screen >&2; e2e_fail "second terminal: no /$1/"; }
    sleep 0.03
  done
}
second_wait 'Do you want to continue'
t send-keys -t second Enter
second_wait 'Enter the drive letter'
t send-keys -t second -l a
t send-keys -t second Enter
second_wait 'The file SMITH is already in use\.'
second_wait 'Press T to try access again, or M to return to menu \(T/M\)\.\.\.'
# A key other than T or M beeps and asks again; T while the list is held asks again too.
t send-keys -t second -l x
t send-keys -t second -l t
sleep 0.3
second_wait 'The file SMITH is already in use\.'

# The first program finishes: two diskettes, the completion box, the hand-over.
send_keys Enter
wait_for 'Please insert diskette #  2  into drive A'
send_keys Enter
wait_for 'The export process completed properly'
send_keys Enter
wait_exit
expect_status 0
grep -qx utility "$E2E_TMP/handed-over" || e2e_fail "diskout did not hand over to utility"

# Now T continues the second program where it was: the list opens.
t send-keys -t second -l T
second_wait 'Please insert diskette #  1  into drive A'
grep -q 'already in use' <<<"$(second_screen)" && e2e_fail "the dialogue stayed on the screen"
# M would have handed over to the main menu; let this one end with the problem box
# instead of waiting: nothing more to check on the second terminal.
t kill-session -t second

[[ $(stat -c %s "$E2E_WORK/A/FILE1.FXD") == $((148 * 2401)) ]] || e2e_fail "FILE1.FXD size"
[[ $(stat -c %s "$E2E_WORK/A/FILE2.FXD") == $((148 * 101)) ]] || e2e_fail "FILE2.FXD size"

# A hand-over to a program that is not installed: a notice on the terminal, status 0.
rm -f "$stubs/utility"
E2E_ENV="PATH=$stubs:/usr/bin:/bin"
e2e_start "$E2E_BIN/diskout"
wait_for 'Do you want to continue'
send_text n
send_keys Enter
wait_exit
expect_status 0
wait_for 'diskout: cannot start utility: not found'

e2e_pass
