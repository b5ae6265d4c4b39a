#!/usr/bin/env bash
# formletter in a real terminal on a generated list: the criteria screen (F10), a
# delimited merge file in the sorted order with the date format and the generic
# salutation screens, then a second run that appends the WordPerfect form in reverse
# record order. The merge file is read back and checked against the list's files.
#   formletter_e2e.sh BIN_DIR (or the build dir holding bin/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arg=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $arg && -d $arg/bin ]] && arg=$arg/bin
lib=${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}
# shellcheck source=/dev/null
source "$lib" "$arg"

# No suite menu on the PATH: the hand-over to "mainmenu" then ends the program.
export E2E_ENV="PATH=/usr/bin:/bin"
records=2000
"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name DEMO --records $records --current \
  --path-blank --seed 7 >/dev/null
mkdir -p "$E2E_TMP/before"
cp "$E2E_WORK"/DEMO.* "$E2E_TMP/before/"

# Starts formletter and passes the criteria screen with F10 when it shows one.
start_to_options() {
  e2e_start "$E2E_BIN/formletter"
  wait_for 'Selection Options|Output file type'
  if ! matches 'Output file type'; then
    expect_screen 'Create Mail Merge File Selection Options'
    send_keys F10
  fi
  wait_for 'Output file type: Quote/Comma delimited or WordPerfect \(Q/W\)'
}

# Run 1: delimited (the Q shown), sorted, forwards, not bulk; record number, last name,
# zip, date, the first user field and the parsed name; date format 5; salutation.
start_to_options
send_keys Enter
wait_for 'sorted order \? \(Y/N\)'
send_text Y
send_keys Enter
send_keys Enter
wait_for 'bulk mail order \? \(Y/N\)'
send_keys Enter
wait_for 'Enter the letters corresponding'
expect_screen ' 0 \) Member Type\.'
send_text 'o c h k 0 p'
send_keys Enter
send_text merge.txt
send_keys Enter
send_keys Enter
wait_for 'Date Print Format:'
send_text 5
wait_for 'generic salutation'
send_text 'Dear Friend'
send_keys Enter
wait_exit 30
expect_status 0
expect_screen 'Now creating mail merge file\.\.\.'
expect_screen "Restart Record # is     2,000"
expect_screen 'formletter: cannot start mainmenu: not found'
cp "$E2E_WORK/merge.txt" "$E2E_TMP/run1.txt"

# Run 2: WordPerfect, record order, backwards, appended to the same file; record numbers.
start_to_options
send_text W
send_keys Enter
send_keys Enter
send_text Y
send_keys Enter
wait_for 'Enter the letters corresponding'
send_text O
send_keys Enter
send_text MERGE.TXT
send_keys Enter
send_text a
send_keys Enter
wait_exit 30
expect_status 0
expect_screen "Restart Record # is         1"

for f in "$E2E_TMP"/before/DEMO.*; do
  cmp -s "$f" "$E2E_WORK/$(basename "$f")" || e2e_fail "$(basename "$f") changed"
done

python3 - "$E2E_WORK/DEMO" "$E2E_TMP/run1.txt" "$E2E_WORK/merge.txt" <<'PY' ||
import struct
import sys

base, run1_path, merged_path = sys.argv[1:4]
mail = open(base + ".m", "rb").read()
srt = open(base + ".srt", "rb").read()
um = open(base + ".um", "rb").read()
run1 = open(run1_path, "rb").read()
merged = open(merged_path, "rb").read()
count = len(mail) // 240

def mbf(b):
    if b[3] == 0:
        return 0.0
    sign = -1 if b[2] & 0x80 else 1
    mantissa = ((b[2] & 0x7F) << 16) | (b[1] << 8) | b[0]
    return sign * (1 + mantissa / 8388608) * 2.0 ** (b[3] - 129)

def clean(b):
    return b.rstrip(b" ").replace(b'"', b"'")

def zip_text(z):
    if all(c in b"0123456789 " for c in z) and z[5:].strip(b" "):
        return z[:5] + b"-" + z[5:]
    return z

months = b"Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()

def date5(value):
    text = b"%06d" % int(value)
    yy, mm, dd = text[0:2], int(text[2:4]), text[4:6]
    century = b"20" if int(yy) < 11 else b"19"
    return months[mm - 1] + b" " + dd + b", " + century + yy

def record(n):
    return mail[(n - 1) * 240:n * 240]

um_length = 12 + 4 + 4 + 8 + 6
lines = run1.split(b"\r\n")
assert lines[-1] == b"", "run 1 does not end with CR LF"
lines = lines[:-1]
expected = []
for p in range(1, count + 1):
    r = int(round(mbf(srt[(p - 1) * 4:p * 4])))
    if 1 <= r <= count and record(r)[0:1] != b"D":
        expected.append(r)
assert len(lines) == len(expected), "%d lines, %d records" % (len(lines), len(expected))
for line, r in zip(lines, expected):
    m = record(r)
    assert line.startswith(b'"') and line.endswith(b'"'), line
    values = line[1:-1].split(b'","')
    where = "record %d: %r" % (r, line)
    assert len(values) == 11, where
    assert values[0] == str(r).encode(), where
    assert values[1] == clean(m[51:71]), where
    assert values[2] == clean(zip_text(m[149:158])), where
    date = mbf(m[185:189])
    assert values[3] == (date5(date) if date else b""), where
    user = int(round(mbf(m[189:193])))
    member = clean(um[(user - 1) * um_length:(user - 1) * um_length + 12]) if user else b""
    assert values[4] == member, where
    assert values[10], "no salutation: " + where
    if not m[31:71].strip(b" "):
        assert values[10] == b"Dear Friend", where

# Run 2 appended the WordPerfect form after the first file's last byte.
assert merged.startswith(run1), "the appended run changed the first run's records"
tail = merged[len(run1):]
wanted = b"".join(b"%d\x12\x05\r\n" % r for r in range(count, 0, -1)
                  if record(r)[0:1] != b"D")
assert tail == wanted, "the WordPerfect records are not the active records, backwards"
print("formletter_e2e: %d records in sorted order, %d appended backwards"
      % (len(lines), wanted.count(b"\x05")))
PY
  e2e_fail "the merge file is wrong"
e2e_pass
