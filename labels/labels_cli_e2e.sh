#!/usr/bin/env bash
# brightpost labels as a script uses it: the stock table, the exit statuses of mistakes,
# a selection in sorted order to a PDF, the summary on stderr, and the serial numbers
# kept in labels.cfg across runs.
#   labels/labels_cli_e2e.sh BIN_DIR
set -euo pipefail
bin=${1:?usage: labels_cli_e2e.sh BIN_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bp() { "$bin/brightpost" -C "$work/ws" "$@"; }
fail() {
  echo "FAIL: $*"
  exit 1
}
status() { # status EXPECTED ARGS...: runs brightpost labels ARGS, checks its exit status
  local expected=$1 got=0
  shift
  bp labels "$@" >"$work/out" 2>"$work/err" || got=$?
  [[ $got == "$expected" ]] || fail "labels $* exited $got, not $expected: $(cat "$work/err")"
}

"$bin/brightpost" init "$work/ws" >/dev/null
bp sample --name CLUB --records 300 --current >/dev/null

status 0 --stocks
grep -q "^5160	Letter 30-up 2-5/8 x 1 in (5160/8160 size)	30 a page" "$work/out" || fail "--stocks: $(head -3 "$work/out")"
[[ $(wc -l <"$work/out") -eq 19 ]] || fail "--stocks lists $(wc -l <"$work/out") stocks"

status 2 -o "$work/a.pdf"                       # no stock
status 2 --stock 9999 -o "$work/a.pdf"          # no such stock
status 2 --stock 5160                           # no output
status 2 --stock 5160 --start 11,1 -o "$work/a.pdf"
status 2 --stock 5160 --order sideways -o "$work/a.pdf"
echo "mailer-id = 123456" >"$work/ws/labels.cfg"
status 2 --stock 5160 --barcode imb -o "$work/a.pdf"
grep -q "clear zones" "$work/err" || fail "no reason for refusing the barcode: $(cat "$work/err")"
[[ ! -e $work/a.pdf ]] || fail "a refused job left a file"
status 4 --stock 5160 -o "$work/a.pdf" NOSUCH

bp sort --by state,zip >/dev/null
status 0 --stock 5161 --order sorted --state CA --state NY --barcode imb -o "$work/club.pdf"
grep -q "^wrote .* labels of .* records of CLUB on .* sheets to $work/club.pdf$" "$work/out" ||
  fail "no report: $(cat "$work/out")"
grep -q "^serial numbers 0-" "$work/out" || fail "no serial numbers: $(cat "$work/out")"
labels=$(sed -n 's/^wrote \([0-9]*\) labels.*/\1/p' "$work/out")
((labels > 0)) || fail "no labels printed"
# The states asked for, and only those, in sorted order (CA before NY).
states=$(pdftotext -layout "$work/club.pdf" - | grep -oE ' (CA|NY|[A-Z]{2}) [0-9]{5}' | awk '{print $1}' | uniq | tr '\n' ' ')
[[ $states == "CA NY " ]] || fail "states in the PDF: $states"
# The next job's serials follow this one's: none is used twice.
grep -q "^next-serial = $labels$" "$work/ws/labels.cfg" || fail "labels.cfg: $(grep serial "$work/ws/labels.cfg")"
status 0 --stock 5161 --state CA --barcode imb -o "$work/club2.pdf"
grep -q "^serial numbers $labels-" "$work/out" || fail "the second job's serials: $(cat "$work/out")"

# Copies: three labels of each record.
once=$(bp labels --stock 5160 --state CA -o "$work/once.pdf" | sed -n 's/^wrote \([0-9]*\) labels.*/\1/p')
status 0 --stock 5160 --state CA --copies 3 -o "$work/copies.pdf"
grep -q "^wrote $((3 * once)) labels of $once records" "$work/out" || fail "copies: $(cat "$work/out")"

# A mistake in labels.cfg is named by its line.
printf 'mailer-id = 123456\nnext-serial = lots\n' >"$work/ws/labels.cfg"
status 4 --stock 5161 -o "$work/a.pdf"
grep -q "labels.cfg:2: next-serial" "$work/err" || fail "labels.cfg mistake: $(cat "$work/err")"
echo "PASS"
