#!/usr/bin/env bash
# The README's walk, command by command, as a new user types it: a CSV of one's own
# names (cli/examples/names.csv) to a registered, current, sorted list, a merge file
# from formletter in sorted order (in a real terminal), and back out to a table for a
# spreadsheet. Each step's result is checked.
#   walk_e2e.sh BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}" "${1:-}"
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
cp "$here/examples/names.csv" "$HOME/names.csv"
export PATH=$E2E_BIN:/usr/bin:/bin
cd "$HOME"

# 1. A workspace.
brightpost init ~/my-lists >/dev/null && cd ~/my-lists
# 2. A registered, current list from the CSV.
brightpost import ~/names.csv --name NAMES --current >"$E2E_TMP/out" ||
  e2e_fail "import: $(cat "$E2E_TMP/out")"
grep -q '^imported 5 records into list NAMES from .*names.csv' "$E2E_TMP/out" ||
  e2e_fail "import said: $(cat "$E2E_TMP/out")"
grep -q '^4 characters transliterated' "$E2E_TMP/out" ||
  e2e_fail "import did not count Ø, ł, ę and ő: $(cat "$E2E_TMP/out")"
# 3. Its sorted order.
brightpost sort --by zip,last >/dev/null || e2e_fail "sort failed"
# 4. The merge file in sorted order: F10 (no selection), Enter (quote/comma), Y Enter
#    (sorted order), Enter, Enter, the fields B C F H, the file name, Enter; then Q in
#    the main menu formletter hands back to.
E2E_WORK=$PWD
e2e_start formletter
formletter_sorted_merge BCFH MERGE.TXT
wait_for 'Brightpost Main Menu' 30  # formletter hands back to the menu; Q leaves it
send_text Q
wait_exit 10
expect_status 0
# 5. Back out, in the sorted order, for a spreadsheet.
brightpost export --order sorted -o ~/names-sorted.csv 2>/dev/null || e2e_fail "export failed"

python3 - "$HOME" <<'PY' || e2e_fail "the walk's files are not as the README says"
import csv, sys
home = sys.argv[1]
merge = open(f"{home}/my-lists/MERGE.TXT", encoding="cp437").read().splitlines()
zips = [line.rsplit(",", 1)[1].strip('"') for line in merge if line]
if zips != sorted(zips) or len(zips) != 5: sys.exit(f"merge file ZIP codes {zips}")
rows = list(csv.DictReader(open(f"{home}/names-sorted.csv", encoding="utf-8", newline="")))
names = [r["last"] for r in rows]
want = ["Erd\u00f6s", "Lee", "Walesa", "N\u00fa\u00f1ez", "Osterg\u00e5rd"]
if names != want: sys.exit(f"exported last names {names}, not {want}")
if rows[4]["company"] != "Fjord Supply, Inc." or rows[2]["zip"] != "60601-1234":
    sys.exit(f"exported rows {rows[4]['company']!r} {rows[2]['zip']!r}")
print("walk: 5 records imported, sorted, merged in ZIP order and exported")
PY
