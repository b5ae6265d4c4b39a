#!/usr/bin/env bash
# The built command where writing fails or the process is killed: under a file-size
# limit and on a full disk it says so (exit 4) and leaves no temporary file; after a
# kill -9 during an import the next import or check removes what the dead import left,
# never the files of an import that is still running.
set -euo pipefail
bin=$(cd "${1:?the bin dir}" && pwd)
[[ -d $bin/bin ]] && bin=$bin/bin  # the build dir given
bp=$bin/brightpost
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bp-leftovers.XXXXXX")
mounted=
holders=()
cleanup() {
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -z $mounted ]] || umount "$mounted" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ws=$tmp/ws
mkdir "$ws"
"$bp" sample --dir "$ws" --name SMITH --records 20000 --path-blank --current --seed 5 >/dev/null
"$bp" -C "$ws" export --fields first,last,city,state,zip -o "$tmp/names.csv" >/dev/null
table_before=$(md5sum <"$ws/mfnames.mai")
temporaries() { find "$ws" "$tmp" -maxdepth 1 \( -name '*.import-*' -o -name '*.partial-*' \); }

# A file-size limit: the write fails with EFBIG instead of SIGXFSZ ending the process.
for job in "export -o $tmp/out.csv" "import $tmp/names.csv --name LIMITED"; do
  status=0
  (ulimit -f 200 && exec "$bp" -C "$ws" $job) 2>"$tmp/err" || status=$?
  [[ $status == 4 ]] || fail "$job under ulimit -f: status $status ($(cat "$tmp/err"))"
  grep -q "cannot write.*File too large" "$tmp/err" || fail "$job: $(cat "$tmp/err")"
  [[ -z $(temporaries) ]] || fail "$job left $(temporaries)"
done
[[ ! -e $tmp/out.csv ]] || fail "a half-written out.csv"
grep -qx "brightpost: LIMITED.m: cannot write: File too large; nothing was registered" \
  "$tmp/err" || fail "the import's message names a temporary: $(cat "$tmp/err")"
[[ $(md5sum <"$ws/mfnames.mai") == "$table_before" ]] || fail "the table changed"

# A reader that goes away ('export | head'): EPIPE instead of SIGPIPE, status 4, no word.
set +e
"$bp" -C "$ws" export 2>"$tmp/err" | head -1 >/dev/null
status=${PIPESTATUS[0]}
set -e
[[ $status == 4 && ! -s $tmp/err ]] || fail "export into a closed pipe: status $status ($(cat "$tmp/err"))"

# A full disk (a small tmpfs, when this user may mount one).
full=$tmp/full
mkdir "$full"
if mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
  mounted=$full
  status=0
  "$bp" -C "$ws" export -o "$full/out.csv" 2>"$tmp/err" || status=$?
  [[ $status == 4 ]] && grep -q "No space left on device" "$tmp/err" ||
    fail "export to a full disk: status $status ($(cat "$tmp/err"))"
  "$bp" init "$full/ws" >/dev/null 2>&1 || true
  status=0
  "$bp" -C "$full/ws" import "$tmp/names.csv" --name FULL 2>"$tmp/err" || status=$?
  [[ $status == 4 ]] && grep -q "FULL.m: cannot write: No space left on device" "$tmp/err" ||
    fail "import to a full disk: status $status ($(cat "$tmp/err"))"
  [[ -z $(find "$full" -name '*.partial-*' -o -name '*.import-*') ]] ||
    fail "temporaries on the full disk: $(find "$full")"
  # A sort with no room for the new order: the old order stays, the message reads whole.
  "$bp" sample --dir "$full/ws" --name SMALL --records 200 --path-blank --seed 2 >/dev/null
  srt_before=$(md5sum <"$full/ws/SMALL.srt")
  head -c 1M /dev/zero >"$full/filler" 2>/dev/null || true
  status=0
  "$bp" -C "$full/ws" sort SMALL --by zip,last 2>"$tmp/err" || status=$?
  [[ $status == 4 ]] &&
    grep -q "SMALL.srt-new: cannot write record 1: No space left on device$" "$tmp/err" ||
    fail "sort on a full disk: status $status ($(cat "$tmp/err"))"
  [[ $(md5sum <"$full/ws/SMALL.srt") == "$srt_before" && ! -e $full/ws/SMALL.srt-new ]] ||
    fail "the sort on a full disk left $(ls "$full/ws")"
  umount "$full"
  mounted=
else
  echo "leftovers: no tmpfs could be mounted; the full-disk case is skipped"
fi

# An import that keeps running: it reads from a pipe held open, its temporaries exist.
mkfifo "$tmp/live.fifo"
"$bp" -C "$ws" import "$tmp/live.fifo" --name LIVE >"$tmp/live.out" 2>&1 &
live=$!
exec 7>"$tmp/live.fifo"
head -100 "$tmp/names.csv" >&7
deadline=$((SECONDS + 10))
until [[ -e $ws/LIVE.m.import-$live ]]; do
  ((SECONDS < deadline)) || fail "the live import made no temporary"
  sleep 0.05
done

# An import killed with SIGKILL in the middle: its temporaries stay behind.
mkfifo "$tmp/dead.fifo"
"$bp" -C "$ws" import "$tmp/dead.fifo" --name DEAD >/dev/null 2>&1 &
dead=$!
exec 8>"$tmp/dead.fifo"
cat "$tmp/names.csv" >&8
deadline=$((SECONDS + 10))
until [[ -s $ws/DEAD.m.import-$dead ]]; do
  ((SECONDS < deadline)) || fail "the killed import wrote nothing"
  sleep 0.05
done
kill -9 "$dead"
wait "$dead" 2>/dev/null || true
exec 8>&-
[[ -e $ws/DEAD.m.import-$dead && -e $ws/DEAD.um.import-$dead ]] || fail "no leftovers to find"

# check removes the dead import's files and tells so; the live import's stay.
"$bp" -C "$ws" check >/dev/null 2>"$tmp/err" || fail "check: $(cat "$tmp/err")"
grep -q "removed .*DEAD.m.import-$dead, left by an import that did not finish (process $dead)" \
  "$tmp/err" || fail "check did not tell: $(cat "$tmp/err")"
[[ ! -e $ws/DEAD.m.import-$dead && ! -e $ws/DEAD.um.import-$dead ]] || fail "leftovers stayed"
[[ -e $ws/LIVE.m.import-$live && -e $ws/LIVE.um.import-$live ]] ||
  fail "check removed the live import's files"

# A dead process's files again, found by the next import this time.
sleep 1000 &
stand_in=$!
holders+=("$stand_in")
kill -9 "$stand_in"
wait "$stand_in" 2>/dev/null || true
head -c 2400 /dev/zero >"$ws/OLD.m.import-$stand_in"
: >"$ws/old.um.import-$stand_in"
: >"$ws/OLD.m.import-$live"  # a live process's name: kept
"$bp" -C "$ws" import "$tmp/names.csv" --name NEXT >/dev/null 2>"$tmp/err" ||
  fail "import: $(cat "$tmp/err")"
[[ ! -e $ws/OLD.m.import-$stand_in && ! -e $ws/old.um.import-$stand_in ]] ||
  fail "the import left the leftovers"
[[ -e $ws/OLD.m.import-$live ]] || fail "a live process's file was removed"
rm "$ws/OLD.m.import-$live"

# The live import ends normally, its list whole.
cat "$tmp/names.csv" | tail -n +101 >&7
exec 7>&-
wait "$live" || fail "the live import: $(cat "$tmp/live.out")"
[[ $(stat -c %s "$ws/LIVE.m") == $(stat -c %s "$ws/NEXT.m") ]] || fail "LIVE is not whole"

# Ctrl-C or a kill signal during an import: the signal ends it as before (status 128+n),
# and its temporaries go with it. SIGINT is set back to its default first: a background
# job of a script starts with it ignored (and the command leaves an ignored one so).
for sig in INT TERM HUP; do
  fifo=$tmp/$sig.fifo
  mkfifo "$fifo"
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
    "$bp" -C "$ws" import "$fifo" --name "S$sig" >/dev/null 2>&1 &
  pid=$!
  exec 9>"$fifo"
  head -50 "$tmp/names.csv" >&9
  deadline=$((SECONDS + 10))
  until [[ -e $ws/S$sig.m.import-$pid ]]; do
    ((SECONDS < deadline)) || fail "the import made no temporary before SIG$sig"
    sleep 0.02
  done
  kill -s "$sig" "$pid"
  status=0
  wait "$pid" 2>/dev/null || status=$?
  exec 9>&-
  [[ $status == $((128 + $(kill -l "$sig"))) ]] || fail "the import after SIG$sig: status $status"
  [[ ! -e $ws/S$sig.m.import-$pid && ! -e $ws/S$sig.um.import-$pid ]] ||
    fail "SIG$sig left the import's temporaries"
  rm -f "$fifo"
done

# An export killed mid-way leaves OUTPUT.partial-PID; the next export to it removes it.
head -c 100 /dev/zero >"$tmp/table.csv.partial-$stand_in"
"$bp" -C "$ws" export -o "$tmp/table.csv" >/dev/null
[[ ! -e $tmp/table.csv.partial-$stand_in && -s $tmp/table.csv ]] || fail "the partial export stayed"
[[ -z $(temporaries) ]] || fail "left: $(temporaries)"
echo "leftovers: pass"
