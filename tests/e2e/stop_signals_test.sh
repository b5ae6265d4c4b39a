#!/usr/bin/env bash
# The stop signals, sent with kill to a real program (colorcfg) that runs as the
# foreground job of a job-control shell: SIGTSTP, SIGTTIN and SIGTTOU each stop it with
# the terminal given back (the shell's modes, its screen), and fg brings the program's
# screen and modes back, with keys working. Continued with kill -CONT while the shell has
# the terminal, the program stops again without touching it.
#   stop_signals_test.sh BIN_DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tmux_lib.sh
source "$here/tmux_lib.sh" "${1:-}"

[[ -x $E2E_BIN/colorcfg ]] || e2e_fail "colorcfg is not built"
env --default-signal=TSTP true 2>/dev/null || { echo "stop_signals_test: env without --default-signal" >&2; exit 77; }
path=$E2E_TMP/path
mkdir "$path"
ln -s "$E2E_BIN/colorcfg" "$path/colorcfg"
printf '#!/bin/sh\necho "utility started"\n' >"$path/utility"
chmod +x "$path/utility"

# The terminal's modes as the stopped program left them, written by the shell after the
# stop; the program's own modes are read from the pane's terminal.
modes() { grep -oE -- '(^| )-?(icanon|echo)( |$)' "$1" | tr -d ' ' | tr '\n' ' '; }
pane_modes() {
  stty -a -F "$(pane_info '#{pane_tty}')" >"$E2E_TMP/pane.stty"
  modes "$E2E_TMP/pane.stty"
}
state_of() { awk '{print $3}' "/proc/$1/stat"; }
wait_state() {  # wait_state PID STATE WHAT
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ $(state_of "$1") == "$2" ]]; do
    ((SECONDS < deadline)) || e2e_fail "$3: the program is in state $(state_of "$1"), not $2"
    sleep 0.03
  done
}

# A first pane makes the server; the runs below use the alternate screen, as terminals do,
# so that leaving the program's screen shows.
e2e_start_shell 'true'
wait_exit
t set -g alternate-screen on

for sig in TSTP TTIN TTOU; do
  rm -f "$E2E_TMP/go" "$E2E_TMP/stopped.stty" "$E2E_TMP/shell.pid"
  mkfifo "$E2E_TMP/go"
  cat >"$E2E_TMP/run.sh" <<SCRIPT
set -m
echo \$\$ >"$E2E_TMP/shell.pid"
env --default-signal=TSTP,TTIN,TTOU PATH="$path:/usr/bin:/bin" colorcfg
stty -a >"$E2E_TMP/stopped.stty"
echo "the shell after the stop"
read -r _ <"$E2E_TMP/go"
fg
echo "fg ended \$?"
SCRIPT
  e2e_start_shell "exec bash --norc --noprofile $(printf %q "$E2E_TMP/run.sh")"
  wait_for 'Color Setup Screen\.'
  shell=$(cat "$E2E_TMP/shell.pid")
  pid=$(pgrep -P "$shell" -x colorcfg) || e2e_fail "no colorcfg under the shell"
  [[ $(pane_modes) == "-icanon -echo " ]] || e2e_fail "$sig: the program runs with $(pane_modes)"

  kill -"$sig" "$pid"
  wait_state "$pid" T "kill -$sig"
  wait_for 'the shell after the stop'
  expect_screen '^the shell after the stop'
  matches 'Color Setup Screen' && e2e_fail "$sig: the program's screen stayed"
  [[ $(modes "$E2E_TMP/stopped.stty") == "icanon echo " ]] ||
    e2e_fail "$sig: stopped with the terminal $(modes "$E2E_TMP/stopped.stty")"

  # kill -CONT while the shell has the terminal: stopped again, the terminal untouched.
  kill -CONT "$pid"
  sleep 0.3
  wait_state "$pid" T "kill -CONT in the background"
  expect_screen '^the shell after the stop'
  matches 'Color Setup Screen' && e2e_fail "$sig: continued in the background, it drew"

  # fg: the program's screen, modes and keys are back.
  echo go >"$E2E_TMP/go"
  wait_for 'Color Setup Screen\.'
  expect_screen 'Enter Option\.\.\.'
  [[ $(pane_modes) == "-icanon -echo " ]] || e2e_fail "$sig: after fg the terminal is $(pane_modes)"
  send_text S
  wait_for 'to be displayed on the screen \(1-10 secs\)'
  send_keys Enter
  wait_for 'utility started'
  wait_for 'fg ended 0'
  echo "$sig: stopped with the terminal given back, continued in the background stopped again, fg redrew"
done
