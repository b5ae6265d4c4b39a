#!/usr/bin/env bash
# placenorm in a real terminal: a generated list with misspelt and wrong-case cities,
# corrected against the shipped city.mai. Checks the screens, then every record: a
# changed record differs only in its city, which now spells the dictionary's name for
# its ZIP code in mixed case; an unchanged active record needed no change; deleted
# records and the list's other files keep every byte.
#   placenorm_e2e.sh BIN_DIR (or the build dir holding bin/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arg=${1:-${BRIGHTPOST_BIN_DIR:-}}
[[ -n $arg && -d $arg/bin ]] && arg=$arg/bin
lib=${BRIGHTPOST_E2E_LIB:-$here/../tests/e2e/tmux_lib.sh}
# shellcheck source=/dev/null
source "$lib" "$arg"

city_mai=$E2E_BIN/../share/city.mai
[[ -s $city_mai ]] || e2e_fail "no city dictionary at $city_mai"
# No suite menu on the PATH: the hand-over to "utility" then ends the program.
export E2E_ENV="PATH=/usr/bin:/bin"

summary=$("$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name DEMO --records 5000 --current \
  --path-blank --bad-cities 0.33 --seed 11)
# Misspelt cities of active records need a correction; wrong-case ones match already.
misspelt=$(sed -n 's/.* \([0-9]*\) misspelt .*/\1/p' <<<"$summary")
[[ -n $misspelt ]] || e2e_fail "no summary from the generator: $summary"
mkdir -p "$E2E_TMP/before"
cp "$E2E_WORK"/DEMO.* "$E2E_TMP/before/"

# Without a dictionary: the message, then the hand-over; the list is untouched.
e2e_start "$E2E_BIN/placenorm"
wait_for '<<< The CITY.MAI file is not installed\. >>>'
expect_status 0
cmp -s "$E2E_WORK/DEMO.m" "$E2E_TMP/before/DEMO.m" || e2e_fail "DEMO.m changed without a dictionary"

# With the shipped dictionary in the working directory, where the programs look for it.
cp "$city_mai" "$E2E_WORK/city.mai"
e2e_start "$E2E_BIN/placenorm"
wait_exit 30
expect_status 0
expect_screen 'Now Fixing City Names\.'
expect_screen "Press 'Esc' to Exit\."
expect_screen 'Processing Record #  5000 '
expect_screen 'placenorm: cannot start utility: not found'

for ext in um srt sel; do
  cmp -s "$E2E_WORK/DEMO.$ext" "$E2E_TMP/before/DEMO.$ext" || e2e_fail "DEMO.$ext changed"
done

python3 - "$E2E_TMP/before/DEMO.m" "$E2E_WORK/DEMO.m" "$E2E_WORK/city.mai" "$misspelt" <<'PY' ||
import sys

before = open(sys.argv[1], "rb").read()
after = open(sys.argv[2], "rb").read()
raw = open(sys.argv[3], "rb").read()
cities = {}
for i in range(len(raw) // 21):
    entry = raw[i * 21:(i + 1) * 21]
    cities.setdefault(entry[:5], entry[5:].rstrip(b" "))

def upper(b):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in b)

assert len(before) == len(after), "the list changed its length"
changed = 0
mixed = 0
for n in range(len(before) // 240):
    old = before[n * 240:(n + 1) * 240]
    new = after[n * 240:(n + 1) * 240]
    zip5, old_city, new_city = old[149:154], old[131:147], new[131:147]
    want = cities.get(zip5, b"")
    where = "record %d (zip %r, city %r -> %r)" % (n + 1, zip5, old_city, new_city)
    if old == new:
        assert old[0:1] == b"D" or want == b"" or upper(old_city.rstrip(b" ")) == want, \
            "not corrected: " + where
        continue
    changed += 1
    assert old[0:1] != b"D", "deleted record changed: " + where
    assert old[:131] == new[:131] and old[147:] == new[147:], "bytes beside the city: " + where
    assert upper(new_city.rstrip(b" ")) == want, "not the dictionary's city: " + where
    if any(97 <= c <= 122 for c in new_city):
        mixed += 1
    for word in new_city.split(b" "):
        assert not word or not (97 <= word[0] <= 122), "a word starts in lower case: " + where
misspelt = int(sys.argv[4])
assert changed >= misspelt * 8 // 10, "%d records changed, %d misspelt" % (changed, misspelt)
assert mixed > changed * 9 // 10, "only %d of %d new cities in mixed case" % (mixed, changed)
print("placenorm_e2e: %d records corrected (%d cities misspelt)" % (changed, misspelt))
PY
  e2e_fail "the list after the run is wrong"

# A second run finds nothing left to correct and writes nothing.
cp "$E2E_WORK/DEMO.m" "$E2E_TMP/after-first.m"
e2e_start "$E2E_BIN/placenorm"
wait_exit 30
expect_status 0
cmp -s "$E2E_WORK/DEMO.m" "$E2E_TMP/after-first.m" || e2e_fail "the second run changed records"
e2e_pass
