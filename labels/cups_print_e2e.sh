#!/usr/bin/env bash
# Printing through a real CUPS: a private print server (its own configuration, spool and
# socket in a temporary folder) with a printer that prints to PDF files (cups-pdf). The
# labels printed to it, read back with pdftotext -bbox, are the same words at the same
# places as the PDF file the command writes. The server is stopped at the end.
# Skips (status 77) only when the server cannot run here: not root (cupsd and the
# cups-pdf backend run as root), or cups, cups-pdf or poppler missing.
#   labels/cups_print_e2e.sh BIN_DIR
set -euo pipefail
bin=${1:?usage: cups_print_e2e.sh BIN_DIR}
skip() {
  echo "SKIP: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "needs root: cupsd and the cups-pdf backend run as root"
for tool in cupsd lpadmin pdftotext python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh test)"
done
backend=/usr/lib/cups/backend/cups-pdf
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -x $backend && -f $ppd ]] || skip "cups-pdf is missing (printer-driver-cups-pdf)"

work=$(mktemp -d /tmp/bp-cups.XXXXXX)
chmod 0755 "$work" # the filters run as lp
instance=bp$$
instanceConf=/etc/cups/cups-pdf-$instance.conf
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -f "$instanceConf"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/{etc/ppd,spool/tmp,cache,state,log,out,lists}
chmod 0777 "$work/out"
chown root:lp "$work/spool" "$work/spool/tmp" 2>/dev/null || true
chmod 0710 "$work/spool"
chmod 1770 "$work/spool/tmp"
sock=$work/cups.sock
cat >"$work/etc/cupsd.conf" <<CONF
Listen $sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$work/etc/cups-files.conf" <<CONF
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
Printcap $work/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
CONF
# cups-pdf reads the settings of an instance named in the device URI from /etc/cups only.
cat >"$instanceConf" <<CONF
Out $work/out
AnonDirName $work/out
AnonUser root
UserUMask 0000
Grp root
Label 0
TitlePref 1
Log $work/log
CONF

cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" &
pid=$!
export CUPS_SERVER=$sock
for _ in $(seq 100); do
  [[ -S $sock ]] && lpstat -r >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || skip "cupsd did not start: $(tail -3 "$work/log/error_log" 2>/dev/null)"
  sleep 0.1
done
lpstat -r >/dev/null 2>&1 || skip "cupsd did not answer on $sock"
queue=labels-test
# poppler's pdftops keeps the text as text (the default renderer draws it as outlines).
lpadmin -p "$queue" -E -v "cups-pdf:/$instance" -P "$ppd" -o pdftops-renderer-default=pdftops
cupsenable "$queue"
cupsaccept "$queue"

ws=$work/lists
"$bin/brightpost" init "$ws" >/dev/null
"$bin/brightpost" -C "$ws" sample --name PRINT --records 40 --current --deleted 0 >/dev/null
# The queue is listed by name.
"$bin/brightpost" -C "$ws" labels --printers | grep -q "^$queue" || {
  echo "FAIL: brightpost labels --printers does not list $queue"
  exit 1
}
"$bin/brightpost" -C "$ws" labels --stock 5160 --start 3,2 -o "$work/direct.pdf"
# Compares the words of two PDF files: the same words, at the same places moved by DX, DY.
cat >"$work/compare.py" <<'PY'
import re, subprocess, sys
word = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>')
def words(pdf):
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True, check=True).stdout
    pages, found = 0, []
    for line in out.splitlines():
        if "<page " in line:
            pages += 1
        m = word.search(line)
        if m:
            found.append((pages, m.group(5), *map(float, m.group(1, 2, 3, 4))))
    return pages, found
dx, dy = float(sys.argv[3]), float(sys.argv[4])  # the queue's offset, in points
direct_pages, direct = words(sys.argv[1])
printed_pages, printed = words(sys.argv[2])
problems = []
if direct_pages != printed_pages:
    problems.append(f"pages: {direct_pages} written, {printed_pages} printed")
if [w[:2] for w in direct] != [w[:2] for w in printed]:
    problems.append(f"the words differ: {len(direct)} written, {len(printed)} printed")
else:
    # The same left and right edges; the printer's PDF describes the font's height by other
    # metrics, so its box of a word lies within the written one's height.
    for a, b in zip(direct, printed):
        a = a[:2] + (a[2] + dx, a[3] + dy, a[4] + dx, a[5] + dy)
        if abs(a[2] - b[2]) > 0.5 or abs(a[4] - b[4]) > 0.5 or b[3] < a[3] - 0.5 or b[5] > a[5] + 0.5:
            problems.append(f"{a[1]!r} on page {a[0]} moved: {a[2:]} written, {b[2:]} printed")
            break
if problems:
    print("FAIL:", "; ".join(problems))
    sys.exit(1)
print(f"{len(direct)} words on {direct_pages} pages at the same places (offset {dx:.2f}, {dy:.2f} pt)")
PY

# Prints the list with ARGS to the queue and compares what comes out with direct.pdf,
# every word moved by DX, DY points (the queue's offset).
print_and_compare() { # ARGS DX DY
  rm -f "$work"/out/*.pdf
  # shellcheck disable=SC2086 # ARGS are words
  "$bin/brightpost" -C "$ws" labels $1 --printer "$queue"

  printed=
  for _ in $(seq 600); do
    printed=$(find "$work/out" -name '*.pdf' -size +0 | head -1)
    [[ -n $printed ]] && ! lpstat -o "$queue" 2>/dev/null | grep -q . && break
    sleep 0.1
  done
  if [[ -z $printed ]]; then
    echo "FAIL: nothing came out of the printer"
    tail -20 "$work/log/error_log" || true
    exit 1
  fi

  python3 "$work/compare.py" "$work/direct.pdf" "$printed" "$2" "$3"
}
print_and_compare "--stock 5160 --start 3,2" 0 0
# A printer offset kept for the queue moves every word by it: 2 mm right, 1 mm down.
echo "printer-offset = $queue 2 1" >"$ws/labels.cfg"
print_and_compare "--stock 5160 --start 3,2" "$(bc -l <<<'2*72/25.4')" "$(bc -l <<<'72/25.4')"
echo "PASS: the printed labels match the PDF"
