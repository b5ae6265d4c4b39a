#!/usr/bin/env bash
# labels in a real terminal, from the main menu: a list sorted by ZIP code, the mailer ID
# set on the settings screen, then a run in sorted order onto the 2 x 4 in. stock with the
# Intelligent Mail barcode into a PDF file, the summary box, and back to the main menu.
# The PDF is read back with pdftotext: every selected record's label, in ZIP order.
#   labels_e2e.sh BIN_DIR (or the build dir holding bin/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arg=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $arg && -d $arg/bin ]] && arg=$arg/bin
lib=${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}
# shellcheck source=/dev/null
source "$lib" "$arg"
command -v pdftotext >/dev/null || e2e_fail "pdftotext (poppler-utils) is not installed"

records=60
bp=$E2E_BIN/brightpost
"$bp" init "$E2E_WORK" >/dev/null
"$bp" sample -C "$E2E_WORK" --name DEMO --records $records --current --path-blank --seed 11 \
  >/dev/null
"$bp" -C "$E2E_WORK" sort --by zip >/dev/null

# The menus and labels found by name on the PATH, as installed.
export E2E_ENV="PATH=$(printf %q "$E2E_BIN"):/usr/bin:/bin"
e2e_start_shell "exec mainmenu"
wait_for 'Brightpost Main Menu\.'
expect_screen 'L\) Mailing Labels and Envelopes\.'
send_text L
wait_for 'Brightpost Labels and Envelopes\.'
expect_screen 'Current Mail File: DEMO'

# The barcode's identity: past the six return address lines and the two codes shown,
# a 6-digit mailer ID, F10 saves.
send_text R
wait_for 'Return Address and Barcode'
for _ in 1 2 3 4 5 6 7 8; do send_keys Enter; done
send_text 123456
send_keys F10
wait_for 'Brightpost Labels and Envelopes\.'
grep -q '123456' "$E2E_WORK/labels.cfg" || e2e_fail "the mailer ID was not saved"

send_text P
wait_for 'Print Mailing Labels Selection Options'
expect_screen 'Number of times to print this group of label\(s\)'
send_keys F10
wait_for 'sorted order \? \(Y/N\)'
send_text Y
send_keys Enter
send_keys Enter
wait_for 'bulk mail order \? \(Y/N\)'
send_keys Enter

wait_for 'Label Stock'
for _ in $(seq 12); do send_keys DC; done
send_text 5163
send_keys Enter Enter Enter Enter Enter
send_text I
send_keys Enter
wait_for 'Where the Labels Go'
send_text F
send_keys Enter
for _ in $(seq 12); do send_keys DC; done
send_text zip.pdf
send_keys Enter
send_keys Enter
wait_for 'Press any key to return to the main menu\.' 60
expect_screen 'Now printing labels\.\.\.'
expect_screen "Records printed: $records"
expect_screen "Labels: +$records"
expect_screen 'Records without a ZIP\+4:'
expect_screen 'Serial numbers:'
expect_screen 'Written to zip\.pdf'
send_keys Enter
wait_for 'Brightpost Main Menu\.'
send_text Q
wait_exit 10
expect_status 0

# The labels in the PDF, in the order drawn: each record's ZIP code, non-decreasing.
[[ $(head -c 5 "$E2E_WORK/zip.pdf") == "%PDF-" ]] || e2e_fail "zip.pdf is not a PDF file"
pdftotext -raw "$E2E_WORK/zip.pdf" "$E2E_TMP/labels.txt" || e2e_fail "pdftotext failed"
grep -oE ' [A-Z]{2} [0-9]{5}(-[0-9]{4})?$' "$E2E_TMP/labels.txt" | awk '{print $2}' \
  >"$E2E_TMP/zips"
(($(wc -l <"$E2E_TMP/zips") == records)) ||
  e2e_fail "the PDF holds $(wc -l <"$E2E_TMP/zips") address blocks, not $records"
sort -c "$E2E_TMP/zips" || e2e_fail "the labels are not in ZIP order"
# Every record's last name is on a label.
python3 - "$E2E_WORK/DEMO.m" "$E2E_TMP/labels.txt" <<'PY' || e2e_fail "a record has no label"
import sys
data = open(sys.argv[1], "rb").read()
text = open(sys.argv[2], encoding="utf-8", errors="replace").read().upper()
for i in range(len(data) // 240):
    last = data[i * 240 + 50:i * 240 + 70]  # lastName; a suffix may follow an asterisk
    name = last.decode("cp437").split("*")[0].strip().upper()
    if name and name.isascii() and name not in text:
        sys.exit(f"record {i + 1}: {name} is on no label")
PY
echo "labels_e2e: ok"
