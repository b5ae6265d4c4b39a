#!/usr/bin/env bash
# Each screen update reaches the terminal in one write: the first screen, the refresh
# after every key (a bell is its own write), the counter a long job redraws ~30 times a
# second, leaving the screen, and the first screen of a real program. The programs run under strace, which
# counts their writes to the terminal (on any descriptor) between the keys they read.

# shellcheck source=tests/e2e/tmux_lib.sh
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/tmux_lib.sh}"

command -v strace >/dev/null || e2e_fail "strace is not installed (scripts/install-deps.sh test)"
if ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "$E2E_NAME: skipped: strace cannot trace here (no ptrace)"
  exit 77
fi
DEMO=$E2E_BIN/console-demo
[[ -x $DEMO ]] || e2e_fail "$DEMO is not built"
TRACE=$E2E_TMP/trace

# traced COMMAND...: runs COMMAND in the pane under strace (writes and reads only);
# a sanitizer's leak check, which cannot run under ptrace, is left out.
traced() {
  rm -f "$TRACE"
  e2e_start env "ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
    strace -f -qq -y -s 0 -e trace=read,write -e signal=none -o "$TRACE" "$@"
}

# writes_per_key: the number of writes to the terminal before the first key read, and
# between each key read and the next, on one line.
writes_per_key() {
  awk '/ read\(0<\/dev\/pts\/[0-9]+>, .*= [1-9][0-9]*$/ { printf "%d ", n; n = 0; next }
       / write\([0-9]+<\/dev\/pts\/[0-9]+>, .*= [0-9]+$/ { n++ }
       END { printf "%d\n", n }' "$TRACE"
}

# ---- the console: its first screen, one refresh per key, the bell ----
traced "$DEMO"
wait_for 'Type some keys'
count=0
for key in F1 a F2 Up; do
  send_keys "$key"
  count=$((count + 1))
  wait_for "Keys read: $count\b"
done
send_keys Escape
wait_exit
expect_status 0
# The first screen; F1, a, F2 (the bell, then the screen), Up; Esc (the restore).
writes=$(writes_per_key)
[[ $writes == "1 1 1 2 1 1" ]] || e2e_fail "writes to the terminal per key: $writes, expected 1 1 1 2 1 1"

# ---- a counter redrawn while the program works ----
traced "$DEMO" bench 1000000000
sleep 1
send_keys Escape
wait_for 'bench: [0-9]+ polls, [0-9]+ presents'
presents=$(screen_text | sed -n 's/.*bench: [0-9]* polls, \([0-9]*\) presents.*/\1/p')
wait_exit
((presents >= 10)) || e2e_fail "only $presents presents in a second"
read -ra counts <<<"$(writes_per_key)"
total=$((counts[0] + counts[1]))
# Besides the presents: the first screen, the restore and the closing report line.
((total <= presents + 3)) ||
  e2e_fail "$total writes to the terminal for $presents presents, expected one each"

# ---- a real program: the main menu's first screen ----
"$E2E_BIN/brightpost" init "$E2E_WORK" >/dev/null
"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name smith --records 100 --current \
  --path-blank --seed 3 >/dev/null
E2E_ENV="PATH=$E2E_BIN:/usr/bin:/bin" traced "$E2E_BIN/mainmenu"
wait_for 'Enter Option'
sleep 0.3  # anything more it would draw before a key
send_text Q
wait_exit
expect_status 0
writes=$(writes_per_key)
[[ $writes == "1 "* ]] || e2e_fail "the main menu's first screen took ${writes%% *} writes"

e2e_pass
