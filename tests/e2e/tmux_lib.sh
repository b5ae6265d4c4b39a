# shellcheck shell=bash
# Shared helpers for the end-to-end tests: each test runs the built programs in its own
# tmux server (private socket, no user configuration), in an 80x25 pane with the
# alternate screen off (the last screen stays readable after a program ends) and
# remain-on-exit on (its exit status can be read).
#
#   source "$(dirname "$0")/tmux_lib.sh"
#   e2e_start "$BIN/formletter"            # runs in a fresh pane, in $E2E_WORK
#   wait_for 'Enter Option'                # regex on the screen text; fails after 5 s
#   send_keys F10                          # tmux key names: F1 Up DC IC M-o Escape Enter
#   send_text 'SMITH'                      # literal text
#   wait_exit; [[ $E2E_STATUS == 0 ]]      # the pane's exit status (128+n for signal n)
#
# The bin dir (or the build dir holding bin/) comes as the first argument, else from
# BRIGHTPOST_BIN_DIR. A failing helper
# prints the screen and ends the test with status 1.
#
# Traps (tmux 3.3): when the pane's program ends, tmux scrolls the screen up one row to
# write "Pane is dead" on the last one (row 1 is lost), so read the screen before the
# end where rows matter; pane_dead_status is not always set (the wrapping shell here
# records the status instead).

set -euo pipefail
# The tests' own shell, grep and tmux client read the screen as UTF-8.
export LC_ALL=C.UTF-8

E2E_NAME=$(basename "${0%.sh}")
E2E_BIN=${1:-${BRIGHTPOST_BIN_DIR:-${BRIGHTPOST_BIN:-}}}
[[ -n $E2E_BIN && -d $E2E_BIN/bin ]] && E2E_BIN=$E2E_BIN/bin  # the build dir given
if [[ -z $E2E_BIN || ! -d $E2E_BIN ]]; then
  echo "$E2E_NAME: no bin dir (pass it or the build dir as the first argument)" >&2
  exit 1
fi
E2E_BIN=$(cd "$E2E_BIN" && pwd)
command -v tmux >/dev/null || { echo "$E2E_NAME: tmux is not installed" >&2; exit 1; }

# A private tmux directory and socket per test, so tests run in parallel and never
# touch a user's tmux server.
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/bp-e2e.XXXXXX")
export TMUX_TMPDIR=$E2E_TMP
unset TMUX
E2E_SOCKET=e2e
E2E_WORK=$E2E_TMP/work  # the programs' working directory
mkdir -p "$E2E_WORK"
E2E_STATUS=
E2E_TIMEOUT=${E2E_TIMEOUT:-5}

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

# tmux on this test's server.
t() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_fail() {
  echo "$E2E_NAME: FAIL: $*" >&2
  if t has-session -t e2e 2>/dev/null; then
    echo "--- screen ---" >&2
    screen_text >&2 || true
    echo "--- exit status: $(cat "$E2E_TMP/status" 2>/dev/null || echo none) ---" >&2
  fi
  exit 1
}

# e2e_start COMMAND...: starts COMMAND (its words are quoted for the shell) in a fresh
# 80x25 pane in $E2E_WORK with LANG=C.UTF-8; its pid goes to $E2E_TMP/pid. Extra
# environment: E2E_ENV="A=1 B=2"; another TERM: E2E_TERM.
e2e_start() {
  local command
  printf -v command '%q ' "$@"
  e2e_start_shell "echo \$\$ >$(printf %q "$E2E_TMP/pid"); exec $command"
}

# e2e_start_shell 'SHELL TEXT': as e2e_start, with a command line for /bin/sh. Its
# exit status (128 + n for signal n) is written to a file by a wrapping shell: tmux
# 3.3 sometimes marks a pane dead without ever reporting its status.
e2e_start_shell() {
  rm -f "$E2E_TMP/status" "$E2E_TMP/pid"
  local status=$E2E_TMP/status wrapped line
  wrapped="sh -c $(printf %q "$1"); echo \$? >$(printf %q "$status.new"); mv $(printf %q "$status.new") $(printf %q "$status")"
  line="cd $(printf %q "$E2E_WORK") && exec env LANG=C.UTF-8 LC_ALL= ${E2E_ENV:-} sh -c $(printf %q "$wrapped")"
  if ! t has-session -t e2e 2>/dev/null; then
    t -f /dev/null new-session -d -s e2e -x 80 -y 25 'sleep 100000'
    t set -g status off \; set -g remain-on-exit on \; set -g alternate-screen off \
      \; set -g default-terminal "${E2E_TERM:-tmux-256color}"
  fi
  t respawn-pane -k -t e2e "$line"
  E2E_STATUS=
}

# The pid of the program e2e_start started (for signal tests).
program_pid() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -s $E2E_TMP/pid ]]; do
    ((SECONDS < deadline)) || e2e_fail "the program did not start"
    sleep 0.02
  done
  cat "$E2E_TMP/pid"
}

# The screen as text, one line per row (trailing blanks removed).
screen_text() { t capture-pane -p -t e2e; }
# matches REGEX: the screen text matches now (grep -E); captured first, so that grep
# stopping early can never fail the capture.
matches() {
  local text
  text=$(screen_text) || return 1
  grep -qE -- "$1" <<<"$text"
}
# Row N (1-25) of the screen, all 80 columns.
screen_row() { t capture-pane -p -N -t e2e -S $(($1 - 1)) -E $(($1 - 1)); }
# The screen with colours as tmux re-encodes them (SGR sequences).
screen_colours() { t capture-pane -p -e -N -t e2e; }

# wait_for REGEX [SECONDS]: waits until the screen text matches (grep -E).
wait_for() {
  local deadline=$((SECONDS + ${2:-$E2E_TIMEOUT}))
  until matches "$1"; do
    ((SECONDS < deadline)) || e2e_fail "timed out waiting for /$1/"
    sleep 0.03
  done
}

# wait_gone REGEX [SECONDS]: waits until the screen text no longer matches.
wait_gone() {
  local deadline=$((SECONDS + ${2:-$E2E_TIMEOUT}))
  while matches "$1"; do
    ((SECONDS < deadline)) || e2e_fail "timed out waiting for /$1/ to go"
    sleep 0.03
  done
}

# expect_screen REGEX: the screen matches now.
expect_screen() { matches "$1" || e2e_fail "screen does not show /$1/"; }

# send_keys KEY...: tmux key names. Send Escape in its own call: Escape followed by a
# key in one call arrives as one Alt key.
send_keys() { t send-keys -t e2e "$@"; }
send_text() { t send-keys -t e2e -l -- "$1"; }

# pane_info FORMAT: a tmux format of the pane (#{cursor_x}, #{alternate_on}, ...).
pane_info() { t display -p -t e2e "$1"; }

# wait_exit [SECONDS]: waits for the program to end; E2E_STATUS is its exit status,
# or 128 + the signal that ended it.
wait_exit() {
  local deadline=$((SECONDS + ${1:-$E2E_TIMEOUT}))
  until [[ -s $E2E_TMP/status ]]; do
    ((SECONDS < deadline)) || e2e_fail "the program did not end"
    sleep 0.03
  done
  E2E_STATUS=$(<"$E2E_TMP/status")
}

# expect_status N: the program ended with status N.
expect_status() {
  [[ -n $E2E_STATUS ]] || wait_exit "$E2E_TIMEOUT"
  [[ $E2E_STATUS == "$1" ]] || e2e_fail "exit status $E2E_STATUS, expected $1"
}

# formletter_sorted_merge FIELDS OUTPUT: answers formletter's screens from the first one
# (the criteria screen is passed with F10 when it comes first) for a quote/comma merge in
# sorted order, forwards, not bulk, of the field letters FIELDS into OUTPUT.
formletter_sorted_merge() {
  wait_for 'Selection Options|Output file type'
  matches 'Output file type' || send_keys F10
  wait_for 'Output file type: Quote/Comma delimited or WordPerfect \(Q/W\)'
  send_keys Enter
  wait_for 'sorted order \? \(Y/N\)'
  send_text Y
  send_keys Enter
  send_keys Enter
  wait_for 'bulk mail order \? \(Y/N\)'
  send_keys Enter
  wait_for 'Enter the letters corresponding'
  send_text "$1"
  send_keys Enter
  send_text "$2"
  send_keys Enter
  send_keys Enter
}

e2e_pass() { echo "$E2E_NAME: passed"; }
