#!/usr/bin/env bash
# brightpost sort, then formletter's sorted walk in a real terminal: the merge file comes
# out in the order of the keys. The sorted-order file is checked against a stable sort of
# the list done here, and the merge file's record numbers against that order.
#   sort_formletter_e2e.sh BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}" "${1:-}"

export E2E_ENV="PATH=/usr/bin:/bin"  # no menu to hand back to: formletter then ends
"$E2E_BIN/brightpost" -C "$E2E_WORK" sample --name DEMO --records 3000 --current --path-blank \
  --seed 11 >/dev/null
"$E2E_BIN/brightpost" -C "$E2E_WORK" sort --by zip,-last >"$E2E_TMP/sort.out" ||
  e2e_fail "brightpost sort failed"
grep -q 'DEMO: 3000 records in the order zip,-last' "$E2E_TMP/sort.out" ||
  e2e_fail "brightpost sort said: $(cat "$E2E_TMP/sort.out")"

e2e_start "$E2E_BIN/formletter"
formletter_sorted_merge 'o h c' merge.txt
wait_exit 30
expect_status 0
matches 'unsorted' && e2e_fail "formletter found the sorted order unusable"

python3 - "$E2E_WORK/DEMO" "$E2E_WORK/merge.txt" <<'PY' || e2e_fail "the merge file is not in key order"
import struct, sys
base, merge_path = sys.argv[1:3]
mail = open(base + ".m", "rb").read()
srt = open(base + ".srt", "rb").read()
count = len(mail) // 240
# Case-blind CP437: a-z and the accented small letters that have capitals.
fold = bytes(range(256)).translate(bytes.maketrans(
    b"abcdefghijklmnopqrstuvwxyz\x81\x82\x84\x86\x87\x91\x94\xa4",
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZ\x9a\x90\x8e\x8f\x80\x92\x99\xa5"))

def field(n, offset, width):
    return mail[(n - 1) * 240 + offset:(n - 1) * 240 + offset + width]

def key(n):
    z = field(n, 149, 9)
    last = field(n, 51, 20).translate(fold)
    zip_blank = z.strip(b" \0") == b""
    last_blank = last.strip(b" \0") == b""
    # zip ascending; last name descending; blanks last either way; stable.
    return (zip_blank, z, last_blank, bytes(255 - c for c in last), n)

expected = sorted(range(1, count + 1), key=key)
def mbf(b):
    if b[3] == 0:
        return 0
    m = ((b[2] & 0x7F) << 16) | (b[1] << 8) | b[0]
    return round((1 + m / 8388608) * 2.0 ** (b[3] - 129))
stored = [mbf(srt[i:i + 4]) for i in range(0, len(srt), 4)]
assert stored == expected, "the sorted-order file is not the stable sort by zip,-last"

walked = [int(line.split(b",")[0].strip(b'"')) for line in open(merge_path, "rb").read().splitlines() if line]
active = [n for n in expected if field(n, 0, 1) not in (b"D",)]
assert walked == active, "merge order %r... expected %r..." % (walked[:5], active[:5])
assert len(walked) > 2500, len(walked)
PY
e2e_pass
