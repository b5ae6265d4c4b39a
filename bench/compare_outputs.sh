#!/usr/bin/env bash
# Every batch job of the suite run by two builds on the same generated inputs, every file
# they write compared byte for byte: one line per job, and an exit status of 1 when any
# output differs (or a job fails in one build only).
#   bench/compare_outputs.sh [--only REGEX] [--since-d0ab123] BUILD_A BUILD_B [RECORDS]
# BUILD_A and BUILD_B are build folders (or their bin folders); RECORDS (default 100,000)
# is the length of the lists. The jobs: formletter in every order and form the benchmark
# times (every field in record, sorted, reverse and select-code order; text fields only),
# combine, encout, encin, diskout, diskin, placenorm (a third of the cities wrong, every
# city wrong), and the brightpost command's sort, check, export (every format and order)
# and import; and duplicates and labels (a PDF and raw text) when both builds have them
# (the time a PDF was made, which it holds, is set to zeros in both before the compare).
# Each job starts from a copy of the same folder for each build; after it, every file of
# the two folders is compared, and so are the job's standard output and exit status (its
# messages on stderr are only noted when they differ). The inputs are made by BUILD_A's
# sample generator and its city dictionary; the coded exchange files the imports read are
# made from BUILD_A's exports. --only runs the jobs whose names (as printed) match the
# extended regular expression REGEX (those a later job reads from are run by BUILD_A).
# --since-d0ab123 lets through what changed by design since that build (BUILD_A): the
# export's header (the user columns' definitions; the rest of the file the same), its
# report on standard output instead of stderr, and sortkeys.mai written by the sort.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ $# -lt 2 || $1 == -h || $1 == --help ]]; then
  sed -n '2,24s/^# \{0,1\}//p' "$0"
  [[ $# -ge 2 ]] && exit 0 || exit 2
fi
bin_of() {
  local dir
  dir=$(cd "$1" && pwd) || exit 2
  [[ -d $dir/bin ]] && dir=$dir/bin
  [[ -x $dir/brightpost ]] || { echo "compare_outputs: no brightpost in $dir" >&2; exit 2; }
  printf '%s\n' "$dir"
}
only=""
since_d0ab123=0
while [[ $1 == --* ]]; do
  case $1 in
    --only) only=$2; shift 2 ;;
    --since-d0ab123) since_d0ab123=1; shift ;;
    *) echo "compare_outputs: unknown option $1" >&2; exit 2 ;;
  esac
done
bin_a=$(bin_of "$1")
bin_b=$(bin_of "$2")
records=${3:-100000}
# shellcheck source=bench/bench_lib.sh
source "$here/bench_lib.sh"
bench_init "$bin_a/.."
# shellcheck source=bench/drive_lib.sh
source "$here/drive_lib.sh"
export E2E_TIMEOUT=30
# The inputs of every job (some twenty lists' worth) and two copies of one job's folder.
BENCH_RECORDS=$records bench_need_room 24
in=$BENCH_TMP/in
mkdir -p "$in"
bp_a=$bin_a/brightpost
city_mai=$bin_a/../share/city.mai
[[ -s $city_mai ]] || { echo "compare_outputs: no $city_mai" >&2; exit 2; }
echo "compare_outputs: $bin_a against $bin_b, $records records"

# has BIN COMMAND: the build's brightpost has the subcommand COMMAND.
has() {
  "$1/brightpost" --help | sed -n '/^Subcommands:/,/^$/p' | grep -q "^  $2 "
}

differences=0
compared=0
# compare JOB INPUT COMMAND...: runs COMMAND (BIN comes first among its words, as the
# word BIN) with each build in a copy of the folder in/INPUT; prints the job's line. The
# folders of the job before are removed first (what a later job reads is copied out of a
# job's folder right after it). With NEEDED=1, a job --only leaves out is still run by
# BUILD_A, unseen: a later job reads what it writes.
compare() {
  local job=$1 input=$2 side bin status=() words w sides=(a b)
  shift 2
  if [[ -n $only && ! $job =~ $only ]]; then
    [[ ${NEEDED:-} == 1 ]] || return 0
    sides=(a)
  fi
  rm -rf "${BENCH_TMP:?}/a" "${BENCH_TMP:?}/b"
  for side in "${sides[@]}"; do
    bin=$bin_a
    [[ $side == b ]] && bin=$bin_b
    words=()
    for w in "$@"; do [[ $w == BIN ]] && words+=("$bin") || words+=("$w"); done
    mkdir -p "$BENCH_TMP/$side"
    cp -a "$in/$input" "$BENCH_TMP/$side/$job"
    E2E_WORK=$BENCH_TMP/$side/$job
    set +e
    (set -e; cd "$E2E_WORK"; "${words[@]}") >"$BENCH_TMP/$side/$job.stdout" \
      2>"$BENCH_TMP/$side/$job.stderr"
    status+=($?)
    set -e
    # The time a PDF was made (cairo writes the clock's) set to one value.
    find "$E2E_WORK" -name '*.pdf' -exec perl -0777 -pi -e \
      's{/(CreationDate|ModDate) \(D:(\d+)}{"/$1 (D:" . ("0" x length($2))}ge' {} +
  done
  if ((${#sides[@]} == 1)); then
    ((status[0] == 0)) || { cat "$BENCH_TMP/a/$job.stderr" >&2; echo "compare_outputs: $job failed" >&2; exit 1; }
    return 0
  fi
  compared=$((compared + 1))
  local line="" files bytes f text
  local -a diff=() known=()
  while IFS= read -r f; do
    if [[ ! -e $BENCH_TMP/a/$job/$f ]]; then
      if [[ $since_d0ab123 == 1 && $f == sortkeys.mai && $job == sort* ]]; then
        known+=("sortkeys.mai written")
      else
        diff+=("only build b wrote $f")
      fi
    elif [[ ! -e $BENCH_TMP/b/$job/$f ]]; then
      diff+=("only build a wrote $f")
    elif ! cmp -s "$BENCH_TMP/a/$job/$f" "$BENCH_TMP/b/$job/$f"; then
      text=$(describe "$BENCH_TMP/a/$job/$f" "$BENCH_TMP/b/$job/$f" "$f")
      if [[ $since_d0ab123 == 1 && $job == export* && $text == *", line 1 ("*", the rest the same" ]] &&
        same_columns "$BENCH_TMP/a/$job/$f" "$BENCH_TMP/b/$job/$f"; then
        known+=("$f's header")
      else
        diff+=("$text")
      fi
    fi
  done < <({ (cd "$BENCH_TMP/a/$job" && find . -type f) && (cd "$BENCH_TMP/b/$job" && find . -type f); } |
    sed 's|^\./||' | LC_ALL=C sort -u)
  if ! cmp -s "$BENCH_TMP/a/$job.stdout" "$BENCH_TMP/b/$job.stdout"; then
    text=$(describe "$BENCH_TMP/a/$job.stdout" "$BENCH_TMP/b/$job.stdout" "standard output")
    if [[ $since_d0ab123 == 1 && $job == export* && $text == *", line 1 ("*", the rest the same" ]] &&
      same_columns "$BENCH_TMP/a/$job.stdout" "$BENCH_TMP/b/$job.stdout"; then
      known+=("the header on standard output")
    elif [[ $since_d0ab123 == 1 && $job == export* && ! -s $BENCH_TMP/a/$job.stdout ]] &&
      cmp -s <(sed 's/^brightpost: //' "$BENCH_TMP/a/$job.stderr") "$BENCH_TMP/b/$job.stdout"; then
      known+=("the report on standard output")
    else
      diff+=("$text")
    fi
  fi
  [[ ${status[0]} == "${status[1]}" ]] ||
    diff+=("exit status ${status[0]} against ${status[1]}")
  files=$(find "$BENCH_TMP/a/$job" -type f | wc -l)
  bytes=$(du -sb "$BENCH_TMP/a/$job" | cut -f1)
  if ((${#diff[@]})); then
    differences=$((differences + 1))
    line="$job: DIFFERENT: $(printf '%s; ' "${diff[@]}")"
    line=${line%; }
    for side in a b; do
      [[ -s $BENCH_TMP/$side/$job.stderr ]] &&
        line+=$'\n'"  stderr of build $side: $(head -c 2000 "$BENCH_TMP/$side/$job.stderr")"
    done
  elif [[ ${status[0]} != 0 && $job != check* ]]; then
    differences=$((differences + 1))
    line="$job: FAILED in both builds (status ${status[0]}): $(head -c 2000 "$BENCH_TMP/a/$job.stderr")"
  else
    line=$(printf '%s: same (%d files, %d bytes, exit status %s)' "$job" "$files" "$bytes" "${status[0]}")
    ((${#known[@]})) && line+=" but for what changed since d0ab123 ($(printf '%s, ' "${known[@]}" | sed 's/, $//'))"
    [[ ${#known[@]} == 0 ]] && ! cmp -s "$BENCH_TMP/a/$job.stderr" "$BENCH_TMP/b/$job.stderr" &&
      line+="; the messages on stderr differ"
  fi
  printf '%s\n' "$line"
}

# describe A B NAME: where two files first differ: the byte and line, some 60 bytes of each
# from a little before it, and whether the rest after that line is the same.
describe() {
  python3 - "$@" <<'PY'
import sys
a_path, b_path, name = sys.argv[1:4]
a, b = open(a_path, "rb").read(), open(b_path, "rb").read()
at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
line = a.count(b"\n", 0, at) + 1
start = max(a.rfind(b"\n", 0, at) + 1, at - 20)
show = lambda data: repr(data[start:start + 60])[2:-1]
text = f"{name} differs from byte {at + 1}, line {line} (a: '{show(a)}' / b: '{show(b)}')"
if at >= min(len(a), len(b)):
    text = f"{name}: one is a head of the other ({len(a)} against {len(b)} bytes)"
rest = lambda data: data[data.find(b"\n", at) + 1:] if data.find(b"\n", at) >= 0 else b""
if at < min(len(a), len(b)) and rest(a) == rest(b):
    text += ", the rest the same"
print(text)
PY
}

# same_columns A B: the header lines of two tables name the same columns up to the user
# fields (the last fixed column is index6): what --since-d0ab123 lets differ is only the
# user columns' names, which carry their definitions now.
same_columns() {
  [[ "$(head -1 "$1" | sed 's/index6.*//')" == "$(head -1 "$2" | sed 's/index6.*//')" ]] &&
    [[ $(head -1 "$1") == *index6* ]]
}

# skip JOB WHAT: the line of a job one of the builds does not have.
skip_unless_both() {
  local job=$1 what=$2
  has "$bin_a" "$what" && has "$bin_b" "$what" && return 0
  printf '%s: left out (%s is not in both builds)\n' "$job" "$what"
  return 1
}

sample() { "$bp_a" sample "$@" >/dev/null; }
# The sorted-order file: every record number once, in a random order (random access).
random_srt() {
  python3 "$here/bench_lists.py" random-srt "$1" "$2"
}

# --- formletter -------------------------------------------------------------------------
mkdir -p "$in/formletter"
sample --dir "$in/formletter" --name BENCH --records "$records" --current --path-blank --seed 1
random_srt "$in/formletter/BENCH.srt" "$records"
all_fields=ABCDEFGHIJKLMNOP01234
compare "formletter all fields, record order" formletter \
  drive_formletter BIN record "$all_fields" "" fl.txt
compare "formletter all fields, sorted order" formletter \
  drive_formletter BIN sorted "$all_fields" "" fl.txt
compare "formletter all fields, reverse order" formletter \
  drive_formletter BIN reverse "$all_fields" "" fl.txt
compare "formletter all fields, select code A" formletter \
  drive_formletter BIN record "$all_fields" A fl.txt
compare "formletter text fields, record order" formletter \
  drive_formletter BIN record ABCDEFGHIJO "" fl.txt
compare "formletter text fields, sorted order" formletter \
  drive_formletter BIN sorted ABCDEFGHIJO "" fl.txt

# --- combine ----------------------------------------------------------------------------
mkdir -p "$in/combine"
sample --dir "$in/combine" --name FIRST --records "$records" --seed 11 --path-blank --current
sample --dir "$in/combine" --name SECOND --records "$records" --seed 12 --path-blank
compare combine combine drive_combine BIN FIRST SECOND MERGED

# --- the ZIP+4 exchange -----------------------------------------------------------------
mkdir -p "$in/exchange/A"
sample --dir "$in/exchange" --name BENCH --records "$records" --seed 21 --path-blank --current
diskettes=$(((records + 2399) / 2400))
NEEDED=1 compare encout exchange drive_encout BIN
cp -a "$in/exchange" "$in/encin"
cp "$BENCH_TMP/a/encout/BENCH.zip" "$in/encin/"
drive_code_exchange_file "$in/encin/BENCH.zip" 1 >/dev/null
compare encin encin drive_encin BIN
NEEDED=1 compare diskout exchange drive_diskout BIN "$diskettes"
cp -a "$in/exchange" "$in/diskin"
cp "$BENCH_TMP/a/diskout/A"/* "$in/diskin/A/"
next=1
for ((k = 1; k <= diskettes; k++)); do
  next=$(drive_code_exchange_file "$in/diskin/A/FILE$k.FXD" "$next")
done
compare diskin diskin drive_diskin BIN "$diskettes"

# --- placenorm --------------------------------------------------------------------------
mkdir -p "$in/placenorm"
sample --dir "$in/placenorm" --name BENCH --records "$records" --current --path-blank \
  --bad-cities 0.33 --seed 1
cp "$city_mai" "$in/placenorm/city.mai"
compare "placenorm, a third of the cities wrong" placenorm drive_placenorm BIN "$records"
cp -a "$in/placenorm" "$in/placenorm-all"
python3 "$here/bench_lists.py" wrong-cities "$in/placenorm-all/BENCH.m"
compare "placenorm, every city wrong" placenorm-all drive_placenorm BIN "$records"

# --- the brightpost command: sort, check, export, import ------------------------------------
mkdir -p "$in/cli"
"$bp_a" -C "$in/cli" sample --name BENCH --records "$records" --seed 31 --path-blank --current \
  >/dev/null
bp() { local bin=$1; shift; "$bin/brightpost" -C . "$@"; }
compare "sort --by zip,last" cli bp BIN sort --by zip,last
compare "sort --by -last" cli bp BIN sort --by -last
compare "check" cli bp BIN check
compare "check --json" cli bp BIN check --json
# A damaged list: a record's status and ZIP code garbled, the sorted order cut short.
cp -a "$in/cli" "$in/cli-damaged"
python3 - "$in/cli-damaged/BENCH.m" "$records" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    for r in {0, n // 3, n - 1}:
        f.seek(r * 240)
        f.write(b"\x01")
        f.seek(r * 240 + 149)
        f.write(b"\xff9x")
PY
truncate -s -6 "$in/cli-damaged/BENCH.srt"
compare "check of a damaged list" cli-damaged bp BIN check
NEEDED=1 compare "export --format csv" cli bp BIN export BENCH --format csv -o out.csv
cp -a "$in/cli" "$in/import"
cp "$BENCH_TMP/a/export --format csv/out.csv" "$in/import/"
for format in tsv jsonl; do
  compare "export --format $format" cli bp BIN export BENCH --format "$format" -o out.$format
done
compare "export --order sorted" cli bp BIN export BENCH --order sorted -o out.csv
compare "export --order reverse" cli bp BIN export BENCH --order reverse -o out.csv
compare "export --deleted include --raw-dates" cli bp BIN export BENCH --deleted include \
  --raw-dates -o out.csv
compare "export to standard output" cli bp BIN export BENCH
user_fields=(--user-field "Member Type:C:12" --user-field Joined:D:4 --user-field Donation:N:4
  --user-field Region:C:8 --user-field Renewal:D:6)
compare "import of the CSV" import bp BIN import out.csv --name COPY --replace "${user_fields[@]}"

# --- jobs newer than some builds -------------------------------------------------------------
if skip_unless_both duplicates duplicates; then
  mkdir -p "$in/dups"
  "$bp_a" init "$in/dups" >/dev/null 2>&1 || true
  sample --dir "$in/dups" --name DUPS --records "$records" --seed 11 --path-blank
  python3 "$here/plant_duplicates.py" plant "$in/dups/DUPS.m" "$BENCH_TMP/truth" --share 0.01 \
    --seed 11 >/dev/null
  compare "duplicates --format csv" dups bp BIN duplicates DUPS --format csv
  compare "duplicates --households" dups bp BIN duplicates DUPS --households
  compare "duplicates --format jsonl --mark" dups bp BIN duplicates DUPS --format jsonl --mark
fi
if skip_unless_both labels labels; then
  mkdir -p "$in/labels"
  "$bp_a" init "$in/labels" >/dev/null 2>&1 || true
  sample --dir "$in/labels" --name LABELS --records "$records" --seed 41 --path-blank
  compare "labels, a PDF of 5160 sheets" labels bp BIN labels LABELS --stock 5160 -o out.pdf
  compare "labels, raw text in sorted order" labels bp BIN labels LABELS --stock roll-4x1 \
    --order sorted --raw ./out.txt
fi
echo "records: left out (no batch job: it only edits records on the screen)"

((compared)) || { echo "compare_outputs: no job's name matches /$only/" >&2; exit 2; }
if ((differences)); then
  echo "compare_outputs: $differences jobs differ"
  exit 1
fi
echo "compare_outputs: every output the same"
