#!/usr/bin/env bash
# The real console in tmux: the screen it draws, the keys it decodes, the border and
# the small-window notice on resize, and the terminal given back on every way out.

# shellcheck source=tests/e2e/tmux_lib.sh
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/tmux_lib.sh}"

DEMO=$E2E_BIN/console-demo
[[ -x $DEMO ]] || e2e_fail "$DEMO is not built"

# Runs the demo (with ARGS) inside a shell that compares the tty modes before and
# after and then prints "tty restored, status N" (or "tty changed").
start_checked() {
  local demo
  printf -v demo '%q ' "$DEMO" "$@"
  # shellcheck disable=SC2016 # expanded by the pane's shell
  local rc='rc=$?; if [ "$(stty -g)" = "$before" ]; then echo "tty restored, status $rc"; else echo "tty changed, status $rc"; fi; sleep 0.5; exit $rc'
  e2e_start_shell "before=\$(stty -g); sh -c 'echo \$\$ >$(printf %q "$E2E_TMP/pid"); exec \"\$@\"' sh $demo; $rc"
}

# expect_restored STATUS: the demo ended with STATUS and left the tty as it was, the
# cursor shown and the alternate screen left.
expect_restored() {
  wait_for "tty (restored|changed), status"
  expect_screen "tty restored, status $1\$"
  local flags
  flags=$(pane_info '#{cursor_flag} #{alternate_on}')
  [[ $flags == "1 0" ]] || e2e_fail "cursor shown / alternate screen: $flags, expected 1 0"
  wait_exit
  expect_status "$1"
}

# char_at ROW COL: the character shown at row ROW, column COL (1-based).
char_at() {
  local line
  line=$(screen_row "$1")
  printf '%s' "${line:$(($2 - 1)):1}"
}

# ---- the screen ----
start_checked
wait_for 'Type some keys'
[[ $(char_at 3 10)$(char_at 3 70)$(char_at 20 10)$(char_at 20 70) == "╔╗╚╝" ]] ||
  e2e_fail "box corners: $(char_at 3 10)$(char_at 3 70)$(char_at 20 10)$(char_at 20 70)"
[[ $(char_at 4 10)$(char_at 3 40)$(char_at 20 40)$(char_at 10 70) == "║══║" ]] || e2e_fail "box edges"
expect_screen '║   Type some keys ► ▬{20} +║'
expect_screen 'Glyphs: ░▒▓█ ☺♥♫ ÇüéßΣ±'
expect_screen 'Display: colour'
# The cursor sits on the field's first cell (tmux counts from 0).
[[ $(pane_info '#{cursor_x},#{cursor_y} #{cursor_flag}') == "30,7 1" ]] ||
  e2e_fail "cursor $(pane_info '#{cursor_x},#{cursor_y} #{cursor_flag}')"
# Colours: tmux's re-encoding carries them over from row 1, which is all blue.
screen_colours | head -1 | grep -q $'\e\\[97m\e\\[44m' || e2e_fail "row 1 is not white on blue"

# ---- keys: what tmux sends for each, and the DOS key it must give ----
count=0
check_key() {  # check_key NAME TMUX-KEY...
  local name=$1
  shift
  send_keys "$@"
  count=$((count + 1))
  wait_for "Keys read: $count\b"
  expect_screen "Last key: $name +║"
}
check_key F1 F1
check_key F10 F10
check_key F5 F5
check_key F12 F12
check_key Up Up
check_key Down Down
check_key Left Left
check_key Right Right
check_key Del DC
check_key Ins IC
check_key Home Home
check_key End End
check_key PgUp PPage
check_key PgDn NPage
check_key Backspace BSpace
check_key Backspace C-h
check_key Enter Enter
check_key Enter C-j
check_key Tab Tab
check_key Shift-Tab BTab
check_key Alt-O M-o
check_key Alt-O M-O
check_key Alt-S M-s
check_key Alt-S M-S
check_key Ctrl-F1 C-F1
check_key Shift-F1 S-F1
check_key Ctrl-Up C-Up
check_key Up S-Up
check_key "'a'" a
send_text 'é€'  # the euro sign has no CP437 byte: dropped
count=$((count + 1))
check_key "'ü'" -l 'ü'
expect_screen "'a' 'é' 'ü' +║"
expect_screen '► aéü▬{17} +║'
send_keys Escape
expect_restored 0

# ---- keys with a wrong TERM for tmux: the fallback sequences ----
for term in xterm-256color linux screen; do
  E2E_ENV="TERM=$term" start_checked
  wait_for 'Type some keys'
  count=0
  check_key F1 F1
  check_key F10 F10
  check_key Home Home
  check_key End End
  check_key Del DC
  check_key Backspace BSpace
  send_keys Escape
  expect_restored 0
done

# ---- a terminal without colours is the monochrome display ----
E2E_ENV="TERM=vt100" start_checked
wait_for 'Display: monochrome'
expect_screen '║   Type some keys ► ▬{20} +║'
count=0
check_key F1 F1
check_key Up Up
send_keys Escape
expect_restored 0

# ---- a UTF-8 locale that is not installed still draws the CP437 glyphs ----
E2E_ENV="LANG=xx_XX.UTF-8" start_checked
wait_for 'Type some keys'
expect_screen '╔═{59}╗'
expect_screen '║   Type some keys ► ▬{20} +║'
send_keys Escape
expect_restored 0

# ---- other locales: the terminal's line drawing and ASCII stand in ----
E2E_ENV="LANG=C" start_checked
wait_for 'Type some keys'
expect_screen 'lq{59}k'
expect_screen 'x   Type some keys \+ _{20} +x'
send_keys Escape
expect_restored 0

# ---- Ctrl-C ends the demo at once ----
start_checked
wait_for 'Type some keys'
send_keys C-c
expect_restored 130

# ---- signals: the terminal is given back, the signal keeps its meaning ----
t set -g alternate-screen on  # now rmcup matters too
# Every signal that ends a process by default, the real-time ones included.
for sig in TERM:143 HUP:129 INT:130 QUIT:131 USR1:138 USR2:140 ALRM:142 XCPU:152 RTMIN+3:165; do
  start_checked
  wait_for 'Type some keys'
  kill -"${sig%:*}" "$(program_pid)"
  expect_restored "${sig#*:}"
done
t set -g alternate-screen off
# A closed pipe and a file-size limit are write errors, not a silent end.
for sig in PIPE XFSZ; do
  start_checked
  wait_for 'Type some keys'
  kill -"$sig" "$(program_pid)"
  send_keys F1
  wait_for 'Last key: F1'
  send_keys Escape
  expect_restored 0
done

# ---- an uncaught exception: restored first, then the message shows ----
start_checked throw
wait_for 'tty (restored|changed)'
expect_screen "what\(\): +the demo fails on purpose"
expect_restored 134

# ---- a larger window: centred, the surround in the border colour (cyan) ----
start_checked
wait_for 'Type some keys'
t resize-window -t e2e -x 100 -y 31
wait_for '^ {19}╔═'
[[ $(char_at 6 20)$(char_at 23 80) == "╔╝" ]] || e2e_fail "the box is not centred"
screen_colours | head -1 | grep -q $'\e\\[46m' || e2e_fail "the surround is not cyan"
# ---- a smaller window: a notice, keys still read, the screen back when it grows ----
t resize-window -t e2e -x 70 -y 20
wait_for '^Please enlarge the window to 80x25 \(it is 70x20\)'
# On a cleared window: nothing of the cut-off screen is left around the notice.
[[ $(screen_text | grep -c '[^[:space:]]') == 1 ]] || e2e_fail "the notice is not alone on the window"
send_keys F1
t resize-window -t e2e -x 80 -y 25
wait_for '^ {9}╔═{59}╗$'  # tmux's reflow of the small screen first, then ours
wait_gone 'Please enlarge'
[[ $(char_at 3 10)$(char_at 20 70) == "╔╝" ]] || e2e_fail "the box is not back in place"
wait_for 'Keys read: 1\b'  # read while the window was small
expect_screen 'Last key: F1 +║'
send_keys Escape
expect_restored 0

# ---- xterm's "Alt sends Esc" (mode 1036): saved, set, restored at exit, not forced off ----
e2e_start_shell "script -q -c $(printf %q "$DEMO") $(printf %q "$E2E_TMP/typescript")"
wait_for 'Type some keys'
send_keys Escape
wait_exit
written=$(od -An -c "$E2E_TMP/typescript" | tr -d ' \n')
[[ $written == *'033[?1036s033[?1036h'* ]] || e2e_fail "mode 1036 not saved before it is set"
[[ $written == *'033[?1036r'* ]] || e2e_fail "mode 1036 not restored at exit"
[[ $written != *'033[?1036l'* ]] || e2e_fail "mode 1036 forced off"

# ---- no usable terminal: one line on stderr, status 2 ----
e2e_start_shell "TERM=nosuchterm $(printf %q "$DEMO"); echo \"status \$?\"; sleep 1"
wait_for 'status 2'
expect_screen '^console-demo: unknown terminal type "nosuchterm"$'
e2e_start_shell "TERM=dumb $(printf %q "$DEMO"); echo \"status \$?\"; sleep 1"
wait_for 'status 2'
expect_screen '^console-demo: terminal type "dumb" cannot position the cursor$'
# Standard output to a file: refused before a single escape is written there.
e2e_start_shell "$(printf %q "$DEMO") >out.txt; echo \"status \$?\"; sleep 1"
wait_for 'status 2'
expect_screen '^console-demo: needs a terminal'
[[ ! -s $E2E_WORK/out.txt ]] || e2e_fail "bytes written into the redirected output"

# ---- the terminal goes away (hang-up ignored): the demo ends instead of spinning ----
t new-session -d -s lost -x 80 -y 25 \
  "trap '' HUP; $(printf %q "$DEMO"); echo \$? >$(printf %q "$E2E_TMP/lost")"
until t capture-pane -p -t lost 2>/dev/null | grep -q 'Type some keys'; do sleep 0.03; done
t kill-session -t lost
deadline=$((SECONDS + 5))
until [[ -s $E2E_TMP/lost ]]; do
  ((SECONDS < deadline)) || e2e_fail "the demo did not end when its terminal went away"
  sleep 0.05
done
[[ $(<"$E2E_TMP/lost") == 130 ]] || e2e_fail "status after losing the terminal: $(<"$E2E_TMP/lost")"

# ---- a million polls with the counter drawn at ~30 Hz ----
e2e_start "$DEMO" bench 1000000
wait_exit 60
expect_status 0
bench=$(screen_text | grep -oE 'bench: .*')
echo "$E2E_NAME: $bench"
seconds=$(grep -oE '[0-9.]+ s$' <<<"$bench" | cut -d' ' -f1)
awk -v s="$seconds" 'BEGIN { exit !(s < 10) }' || e2e_fail "1e6 polls took $seconds s"

e2e_pass
