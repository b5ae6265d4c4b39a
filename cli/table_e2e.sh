#!/usr/bin/env bash
# brightpost export and import as users meet them: the built command on real files, a
# real spreadsheet, and real programs of the suite holding the list.
#   - round trip: export, then import, gives the same bytes for every exported record
#     (a sample list with all three user-field types, CP437 letters and graphics in names);
#   - the CSV opens in LibreOffice (headless) as the same table, accented names intact
#     (Python's csv module alone where LibreOffice is not installed);
#   - import --replace while formletter holds the list: exit 3, nothing changed;
#   - export while diskin holds the list: refused (exit 3), or with --wait it waits and
#     then reads the whole list;
#   - bad tables: a clear error with the line, exit 1, nothing registered, no file left.
#   table_e2e.sh BIN_DIR
set -euo pipefail
# shellcheck source=/dev/null
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}" "$@"
bp=$E2E_BIN/brightpost
[[ -x $bp ]] || e2e_fail "brightpost is not built"
cd "$E2E_WORK"
user_fields=(--user-field "Member Type:C:12" --user-field Joined:D:4 --user-field Donation:N:4
  --user-field Region:C:8 --user-field Renewal:D:6)

# --- A sample list with CP437 letters and graphics in its names ---------------------
"$bp" sample --name SMITH --records 3000 --seed 7 --deleted 0.05 --path-blank --current >/dev/null
python3 - <<'EOF'
import struct
names = [b"Fran\x87ois", b"J\x81rgen \xC9\xCD\xBB", b"\x90mile, \"Z\"", b"Ma\xA4ana \x01\x02"]
with open("SMITH.m", "r+b") as f:
    data = bytearray(f.read())
    for n in range(0, len(data) // 240, 7):
        r = n * 240
        first = names[n % 4].ljust(20, b" ")
        data[r + 31:r + 51] = first
        data[r + 51:r + 71] = b"M\x81ller-\xB0\xB1\xB2".ljust(20, b" ")
        data[r + 131:r + 147] = b"K\x94ln".ljust(16, b" ")
    f.seek(0)
    f.write(data)
EOF

# same_records LIST COPY: every record of LIST that is not deleted, in order, is the
# record of COPY with the same bytes, and so is the user-fields record it points to.
same_records() {
  python3 - "$1" "$2" <<'EOF'
import sys
def mbf(b):
    if b[3] == 0: return 0
    m = ((b[2] & 0x7F) << 16) | (b[1] << 8) | b[0]
    v = (1 + m / 8388608) * 2.0 ** (b[3] - 129)
    return -v if b[2] & 0x80 else v
a, b = sys.argv[1], sys.argv[2]
orig, copy = open(a + ".m", "rb").read(), open(b + ".m", "rb").read()
ou, cu = open(a + ".um", "rb").read(), open(b + ".um", "rb").read()
k = 0
for n in range(len(orig) // 240):
    r = orig[n * 240:(n + 1) * 240]
    if r[0:1] == b"D": continue
    if r != copy[k * 240:(k + 1) * 240]:
        sys.exit(f"{b}: record {n + 1} (row {k + 1}) differs")
    p = int(mbf(r[189:193]))
    if p and ou[(p - 1) * 34:p * 34] != cu[(p - 1) * 34:p * 34]:
        sys.exit(f"{b}: user record {p} differs")
    k += 1
if k * 240 != len(copy): sys.exit(f"{b}: the copy has other records")
print(f"round trip: {k} records byte-identical")
EOF
}

# --- Round trip ----------------------------------------------------------------------
"$bp" export -o smith.csv 2>"$E2E_TMP/err" || e2e_fail "export failed: $(cat "$E2E_TMP/err")"
"$bp" import smith.csv --name COPY >"$E2E_TMP/out" ||  # the header carries the user fields
  e2e_fail "import failed: $(cat "$E2E_TMP/out")"
grep -q '^imported [0-9]* records into list COPY from smith.csv' "$E2E_TMP/out" ||
  e2e_fail "import said: $(cat "$E2E_TMP/out")"
same_records SMITH COPY || e2e_fail "the round trip changed bytes"

# --- The table in a real spreadsheet -----------------------------------------------
"$bp" export SMITH --fields first,last,company,city,state,zip,phone,number,member_type,donation \
  -o sheet.csv 2>/dev/null
if command -v soffice >/dev/null; then
  # The spreadsheet's own import: UTF-8, comma, quote; zip and phone read as text (as
  # a user sets them in the import dialogue so that leading zeros stay).
  profile="file://$E2E_TMP/lo-profile"
  soffice --headless "-env:UserInstallation=$profile" \
    --infilter="CSV:44,34,76,1,1/2/2/2/3/2/4/2/5/2/6/2/7/2/8/1/9/2/10/1" \
    --convert-to xlsx --outdir "$E2E_TMP/xlsx" sheet.csv >/dev/null 2>&1 ||
    e2e_fail "LibreOffice could not read the CSV"
  soffice --headless "-env:UserInstallation=$profile" \
    --convert-to "csv:Text - txt - csv (StarCalc):44,34,76,1" \
    --outdir "$E2E_TMP/back" "$E2E_TMP/xlsx/sheet.xlsx" >/dev/null 2>&1 ||
    e2e_fail "LibreOffice could not write the sheet back"
  back=$E2E_TMP/back/sheet.csv
else
  echo "table_e2e: LibreOffice is not installed; the table is checked with Python's csv module only"
  back=sheet.csv
fi
python3 - "$back" <<'EOF' || e2e_fail "the spreadsheet does not show the same table"
import csv, sys
want = list(csv.reader(open("sheet.csv", encoding="utf-8", newline="")))
got = list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))
if len(got) != len(want): sys.exit(f"{len(got)} rows, not {len(want)}")
numeric = {want[0].index("number"), want[0].index("Donation:N:4")}
for i, (w, g) in enumerate(zip(want, got)):
    if len(w) != len(g): sys.exit(f"row {i + 1}: {len(g)} cells, not {len(w)}")
    for j, (a, b) in enumerate(zip(w, g)):
        same = a == b or (i > 0 and j in numeric and a and b and float(a) == float(b))
        if not same: sys.exit(f"row {i + 1}, column {want[0][j]}: {b!r}, not {a!r}")
accented = sum("Fran\u00e7ois" in "".join(r) or "K\u00f6ln" in "".join(r) for r in got)
if accented < 100: sys.exit(f"only {accented} rows with the accented names")
print(f"spreadsheet: {len(got)} rows the same, {accented} with accented names")
EOF

# --- The CSV opened in LibreOffice and saved again -------------------------------------
# Its default import (UTF-8, comma, quote, every column of the type "Standard") reads 02108
# as the number 2108, 2E1 as 20 and 1PM as a time, and saves them so: import refuses those
# rows, naming the cause. With the codes column as text, --pad-zip gives the ZIP codes
# their zeros back, byte for byte; with the zip, phone and codes columns as text (as the
# README says) the round trip needs no option.
if command -v soffice >/dev/null; then
  resave() {  # resave NAME FILTER: the CSV through LibreOffice into $E2E_TMP/NAME/smith.csv
    soffice --headless "-env:UserInstallation=file://$E2E_TMP/lo-profile" --infilter="$2" \
      --convert-to "csv:Text - txt - csv (StarCalc):44,34,76,1" \
      --outdir "$E2E_TMP/$1" smith.csv >/dev/null 2>&1 || e2e_fail "LibreOffice could not save the CSV"
  }
  refused() {  # refused FILE PATTERN...: import of FILE exits 1, says each, registers nothing
    set +e
    "$bp" import "$1" --name SHEET >/dev/null 2>"$E2E_TMP/err"
    local status=$?
    set -e
    [[ $status == 1 ]] || e2e_fail "$1: exit $status, not 1"
    local file=$1
    shift
    for pattern in "$@"; do
      grep -qE "$pattern" "$E2E_TMP/err" || e2e_fail "$file: no '$pattern' in: $(head -c 600 "$E2E_TMP/err")"
    done
    ! grep -q SHEET mfnames.mai || e2e_fail "the refused table was registered"
  }
  zip_says='column zip: "[0-9]{4}" has 4 digits, not 5: a spreadsheet probably read the ZIP code as a number.*--pad-zip'
  resave default "CSV:44,34,76,1"
  grep -qE '^([^,]*,){8}"?[0-9]{4}"?,' "$E2E_TMP/default/smith.csv" ||
    e2e_fail "LibreOffice kept every leading zero: the test shows nothing"
  refused "$E2E_TMP/default/smith.csv" "$zip_says" \
    'column codes: "2.00E\+01" is a number in scientific notation as a spreadsheet writes one'
  resave codes "CSV:44,34,76,1,10/2"
  refused "$E2E_TMP/codes/smith.csv" "$zip_says"
  "$bp" import "$E2E_TMP/codes/smith.csv" --name SHEET --pad-zip >"$E2E_TMP/out" ||
    e2e_fail "import --pad-zip failed: $(cat "$E2E_TMP/out")"
  grep -qE '^[0-9]+ ZIP codes were given their leading zeros back' "$E2E_TMP/out" ||
    e2e_fail "import --pad-zip said: $(cat "$E2E_TMP/out")"
  same_records SMITH SHEET || e2e_fail "the round trip through LibreOffice and --pad-zip changed bytes"
  resave text "CSV:44,34,76,1,9/2/10/2/11/2"
  "$bp" import "$E2E_TMP/text/smith.csv" --name SHEET2 >/dev/null ||
    e2e_fail "the table opened with zip, phone and codes as text was refused"
  same_records SMITH SHEET2 || e2e_fail "the round trip through LibreOffice changed bytes"
fi

# --- import --replace while formletter holds the list ----------------------------------
stubs=$E2E_TMP/stubs
mkdir -p "$stubs"
for program in mainmenu utility; do
  printf '#!/bin/sh\nexit 0\n' >"$stubs/$program"
  chmod +x "$stubs/$program"
done
export PATH=$stubs:$PATH
snapshot() { cat SMITH.m SMITH.um mfnames.mai current.mai | sha256sum; ls; }
e2e_start "$E2E_BIN/formletter"
wait_for 'Selection Options|Output file type' 10
before=$(snapshot)  # (formletter has made its empty setup.mai by now)
set +e
"$bp" import smith.csv --name SMITH --replace "${user_fields[@]}" >/dev/null 2>"$E2E_TMP/err"
status=$?
set -e
[[ $status == 3 ]] || e2e_fail "import --replace of a held list gave $status: $(cat "$E2E_TMP/err")"
grep -q '^brightpost: .*SMITH.m: in use by another program' "$E2E_TMP/err" ||
  e2e_fail "the refusal says: $(cat "$E2E_TMP/err")"
after=$(snapshot)
[[ $after == "$before" ]] || e2e_fail "the refused import changed files: $(diff <(echo "$before") <(echo "$after"))"
kill "$(program_pid)"
wait_exit

# --- export while diskin holds the list ---------------------------------------------------
"$bp" export -o whole.csv 2>/dev/null
mkdir -p A
e2e_start "$E2E_BIN/diskin"
wait_for 'Do you want to continue\? \(Y/N\)► Y' 10
send_keys Enter
wait_for 'Enter the drive letter for the input files  \(A,B,C,D\) ►'
send_text A
send_keys Enter
wait_for 'Please insert diskette #  1  into drive A'  # diskin holds the list from here
set +e
"$bp" export -o held.csv 2>"$E2E_TMP/err"
status=$?
set -e
[[ $status == 3 ]] || e2e_fail "export of a list diskin holds gave $status"
grep -q 'SMITH.m: in use by another program' "$E2E_TMP/err" || e2e_fail "export said: $(cat "$E2E_TMP/err")"
[[ ! -e held.csv ]] || e2e_fail "a refused export wrote its file"
"$bp" --wait 30 export -o waited.csv 2>/dev/null &
waiter=$!
sleep 0.5
kill -0 "$waiter" 2>/dev/null || e2e_fail "export --wait did not wait for the lock"
send_keys F10  # no diskette: diskin ends with the list as it was
for _ in $(seq 40); do
  [[ -e $E2E_TMP/status ]] && break
  send_keys Enter
  sleep 0.25
done
wait_exit 10
wait "$waiter" || e2e_fail "export --wait failed after diskin ended"
cmp -s whole.csv waited.csv || e2e_fail "the export that waited differs from the list"

# --- Bad tables: a clear error, nothing registered --------------------------------------
python3 - <<'EOF'
header = "first,last,zip,date,number\r\n"
cases = {
    "missing-header": "John,Smith,12345,,\r\n",
    "ragged": header + "John,Smith\r\n",
    "utf8": header + "J\xf6hn,Smith,,,\r\n",
    "nul": header + "Jo\x00hn,Smith,,,\r\n",
    "long-field": header + "x" * (1 << 20) + ",,,,\r\n",
    "columns": header + "," * 1000000 + "\r\n",
    "quote": header + "\"John,Smith,,,\r\n",
    "date": header + "John,Smith,,1987-02-30,\r\n",
    "semicolons": header.replace(",", ";") + "John;Smith;02108;;2,5\r\n",
}
for name, text in cases.items():
    data = text.encode("latin-1") if name == "utf8" else text.encode("utf-8")
    open(f"bad-{name}.csv", "wb").write(data)
open("bad-utf16.csv", "wb").write((header + "Zo\u00eb,Smith,,,\r\n").encode("utf-16"))
# Handled as documented: a byte-order mark and mixed line ends.
open("good-bom.csv", "wb").write(b"\xef\xbb\xbf" + header.encode() + b"Zo\xc3\xab,Smith,,,\nAnn,Lee,,,\r\n")
EOF
declare -A says=(
  [missing-header]='line 1: unknown column.*the first line must be the header row'
  [ragged]='line 2: the row has 2 fields, the header 5'
  [utf8]='line 2: column 1 is not UTF-8 text \(the file is probably Latin-1 or Windows-1252.*iconv -f WINDOWS-1252 -t UTF-8'
  [utf16]='line 1: the file is UTF-16 text .*iconv -f UTF-16 -t UTF-8'
  [semicolons]="line 1: the columns are separated by semicolons.*--delimiter ';'"
  [nul]='line 2: column 1 holds a NUL byte'
  [long-field]='line 2: column 1 is longer than 4096 bytes'
  [columns]='line 2: more than 256 columns'
  [quote]='line 3: the quoted field begun on line 2 is not closed'
  [date]='line 2: column date: "1987-02-30" is not a date'
)
before=$(snapshot)
for name in "${!says[@]}"; do
  set +e
  "$bp" import "bad-$name.csv" --name BAD >/dev/null 2>"$E2E_TMP/err"
  status=$?
  set -e
  [[ $status == 1 ]] || e2e_fail "bad-$name.csv: exit $status: $(cat "$E2E_TMP/err")"
  grep -qE "^brightpost: bad-$name.csv: ${says[$name]}" "$E2E_TMP/err" ||
    e2e_fail "bad-$name.csv says: $(head -c 300 "$E2E_TMP/err")"
  [[ $(snapshot) == "$before" ]] || e2e_fail "bad-$name.csv changed the workspace"
done
"$bp" import good-bom.csv --name GOOD >/dev/null || e2e_fail "a byte-order mark and mixed line ends"
"$bp" export GOOD --fields first | grep -q '^Zoë' || e2e_fail "the byte-order mark was not skipped"
# Tab-separated text as export writes it is read back as it is (a quote is a character);
# a semicolon file with --delimiter ';'.
"$bp" export SMITH --format tsv --deleted include -o smith.tsv 2>/dev/null
"$bp" import smith.tsv --name TABS >/dev/null || e2e_fail "the TSV was refused"
cmp -s SMITH.m TABS.m || e2e_fail "the TSV round trip changed the records"
python3 -c 'import sys; open("semi.csv", "w").write("first;last;zip\r\nZo\u00eb;Smith;02108\r\n")'
"$bp" import semi.csv --name SEMI --delimiter ';' >/dev/null || e2e_fail "--delimiter ';' was refused"
"$bp" export SEMI --fields first,zip | grep -q '^Zoë,02108' || e2e_fail "--delimiter ';' read other cells"
echo "table_e2e: all passed"
