#!/usr/bin/env bash
# Every program of the suite, started without a terminal: --help and --version answer
# before a terminal is needed, any other argument is a usage error, and no argument
# still says that a terminal is needed. Nothing is created in the folder meanwhile.
set -euo pipefail
bin=$(cd "${1:?the bin dir}" && pwd)
[[ -d $bin/bin ]] && bin=$bin/bin  # the build dir given
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bp-args.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The eleven programs, and those added beside them when they are built.
programs=(formletter diskout encout diskin encin placenorm combine printcfg colorcfg mainmenu
  utility)
for extra in labels records; do [[ -x $bin/$extra ]] && programs+=("$extra"); done

run() {  # run PROGRAM ARGS...: status in $status, output in $tmp/out and $tmp/err
  status=0
  "$bin/$1" "${@:2}" </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
}

version=$("$bin/brightpost" --version)
version=${version#brightpost }
for p in "${programs[@]}"; do
  run "$p" --help
  [[ $status == 0 ]] || fail "$p --help: status $status"
  [[ ! -s $tmp/err ]] || fail "$p --help wrote on stderr: $(cat "$tmp/err")"
  head -1 "$tmp/out" | grep -qx "Usage: $p \[--help | --version\]" || fail "$p --help: usage line"
  grep -qx "Manual page: man $p" "$tmp/out" || fail "$p --help: no manual page"
  # A paragraph of its own, before the lines every program shares.
  [[ $(sed -n 3p "$tmp/out") != It\ takes* && -n $(sed -n 3p "$tmp/out") ]] ||
    fail "$p --help: no paragraph of its own"
  awk 'length > 79 { exit 1 }' "$tmp/out" || fail "$p --help: a line over 79 columns"

  run "$p" --version
  [[ $status == 0 && $(cat "$tmp/out") == "$p (brightpost) $version" ]] ||
    fail "$p --version: status $status, '$(cat "$tmp/out")'"

  # Anything else: one line on stderr naming the argument, status 2, nothing on stdout.
  for bad in -h --helpx x --version=1 ''; do
    run "$p" "$bad"
    [[ $status == 2 && ! -s $tmp/out && $(wc -l <"$tmp/err") == 1 ]] ||
      fail "$p '$bad': status $status"
    grep -qF "$p: '$bad' is not an argument of $p; it takes none (see '$p --help')" "$tmp/err" ||
      fail "$p '$bad': $(cat "$tmp/err")"
  done
  run "$p" --help extra
  [[ $status == 2 ]] || fail "$p --help extra: status $status"
  # A control byte in an argument is shown escaped, never sent to the terminal.
  run "$p" $'\e]0;title\a'
  grep -qF "'\\x1b]0;title\\x07'" "$tmp/err" || fail "$p: control bytes not escaped: $(cat -v "$tmp/err")"

  # Without arguments it still needs a terminal.
  run "$p"
  [[ $status == 2 ]] && grep -q "needs a terminal" "$tmp/err" || fail "$p: status $status"
done
[[ ! -e /dev/full ]] || {
  status=0
  "$bin/formletter" --help >/dev/full 2>/dev/null || status=$?
  [[ $status == 1 ]] || fail "formletter --help >/dev/full: status $status"
}
[[ -z $(ls -A "$tmp" | grep -vx -e out -e err) ]] || fail "files were made: $(ls "$tmp")"
((failures == 0)) || exit 1
echo "arguments: ${#programs[@]} programs pass"
