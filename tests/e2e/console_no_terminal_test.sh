#!/usr/bin/env bash
# Started without a terminal, the console refuses at once: one line on stderr, nothing
# on stdout, exit status 2 (no tmux needed).
set -uo pipefail

BIN=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $BIN && -d $BIN/bin ]] && BIN=$BIN/bin
DEMO=$BIN/console-demo
[[ -x $DEMO ]] || { echo "console_no_terminal: $DEMO is not built" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
failed=0

check() {  # check WHAT: the last run refused the way it should
  local what=$1
  if [[ $status != 2 ]]; then
    echo "FAIL ($what): exit status $status, expected 2" >&2
    failed=1
  fi
  if [[ -s $OUT/stdout ]]; then
    echo "FAIL ($what): wrote to stdout: $(head -c 200 "$OUT/stdout" | cat -v)" >&2
    failed=1
  fi
  if [[ $(wc -l <"$OUT/stderr") != 1 || $(<"$OUT/stderr") != "console-demo: "* ]]; then
    echo "FAIL ($what): stderr is not one line: $(cat -v "$OUT/stderr")" >&2
    failed=1
  fi
}

"$DEMO" </dev/null >"$OUT/stdout" 2>"$OUT/stderr"
status=$?
check "no terminal"
grep -q 'needs a terminal' "$OUT/stderr" || { echo "FAIL: message: $(<"$OUT/stderr")" >&2; failed=1; }

TERM="" "$DEMO" </dev/null >"$OUT/stdout" 2>"$OUT/stderr"
status=$?
check "no terminal, no TERM"

if ((failed)); then exit 1; fi
echo "console_no_terminal: passed"
