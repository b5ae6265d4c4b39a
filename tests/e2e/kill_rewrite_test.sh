#!/usr/bin/env bash
# SIGKILL against the programs that rewrite a list in place (encin option N, diskin,
# placenorm), on a generated list, through the real binaries in tmux:
#   - at RANDOM instants of each run (a delay drawn from the length of a whole run), and
#   - IN_WRITE times inside one of the run's large writes (journal or list, drawn among
#     all of them), through the kill-in-write preload, which writes a part of the write's
#     pages and then kills the process.
# After every kill the next program starts (`brightpost lists`, which opens the list as
# every program of the suite does), and every record must be entirely as it was or
# entirely as an uninterrupted run leaves it; no journal may be left.
#
#   tests/e2e/kill_rewrite_test.sh BIN_DIR [RECORDS [RANDOM [IN_WRITE [PROGRAMS [SEED]]]]]
#
# CTest runs a short variant (label kill); the full one is run by hand:
#   tests/e2e/kill_rewrite_test.sh build/bin 1000000 200 50
# It prints one line per program: kills tried, how many fell inside a write of the
# journal or of the list, how many runs ended before their kill, torn records found
# (KILL_VERBOSE=1: a line per kill as well).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tmux_lib.sh
source "$here/tmux_lib.sh" "${1:-}"
records=${2:-1000000}
random_kills=${3:-200}
write_kills=${4:-50}
programs=${5:-encin diskin placenorm}
RANDOM=${6:-12}
name=KILL

preload=$E2E_BIN/libbp-kill-in-write.so
city_mai=$E2E_BIN/../share/city.mai
for f in "$E2E_BIN/brightpost" "$E2E_BIN/encout" "$E2E_BIN/encin" "$E2E_BIN/diskout" \
  "$E2E_BIN/diskin" "$E2E_BIN/placenorm" "$preload" "$city_mai"; do
  [[ -e $f ]] || e2e_fail "missing $f (build everything first)"
done
# ASan builds: the preload comes before the sanitizer's runtime.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0
# Positioned writes (the preload sees only those: the screen's are not) of more than a page
# count as large: the blocks of the list and every batch of the journal (placenorm's, with
# a third of the records changed, are about 11 KB a batch).
export BP_KILL_WRITE_MIN=4097

stubs=$E2E_TMP/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\nexit 0\n' >"$stubs/utility"
chmod +x "$stubs/utility"
base_env="PATH=$stubs:/usr/bin:/bin ASAN_OPTIONS=$ASAN_OPTIONS BP_KILL_WRITE_MIN=$BP_KILL_WRITE_MIN"
E2E_ENV=$base_env
store=$E2E_TMP/store
mkdir -p "$store"

"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name "$name" --records "$records" --current \
  --path-blank --bad-cities 0.33 --seed 5 >/dev/null
cp "$city_mai" "$E2E_WORK/city.mai"
mkdir -p "$E2E_WORK/A"
cp "$E2E_WORK/$name.m" "$store/old.m"

box_keys=()
for _ in $(seq 31); do box_keys+=(Space); done
diskettes=$(((records + 2399) / 2400))

# start PROGRAM KEY...: starts a program in the pane, types its keys once its first
# screen shows.
start() {
  local program=$1
  shift
  e2e_start "$E2E_BIN/$program"
  if [[ $program != placenorm ]]; then
    wait_for 'Do you want to continue' 20
    send_keys "$@"
  fi
}

keys_of() {
  case $1 in
    encin) echo Enter N Enter Enter "${box_keys[@]}" ;;
    diskin)
      local k=(Enter A Enter)
      for _ in $(seq "$diskettes"); do k+=(Enter); done
      echo "${k[@]}" F10 "${box_keys[@]}"
      ;;
    placenorm) echo ;;
  esac
}

# The exchange files, made once by the real exporters and coded as the outside coder
# does (ZIP+4 add-on, carrier route and slush code on every line).
code_file() {
  perl -e '
    open(my $in, "<:raw", $ARGV[0]) or die; open(my $out, ">:raw", $ARGV[1]) or die;
    local $/ = "\r\n"; my $n = -1;
    while (my $line = <$in>) {
      if ($n++ >= 0) {
        substr($line, 129, 4) = sprintf("%04d", $n % 10000);
        substr($line, 136, 4) = sprintf("C%03d", $n % 1000);
        substr($line, 143, 2) = "12";
      }
      print $out $line;
    }' "$1" "$2"
}
start encout Enter "${box_keys[@]}"
wait_exit 600
[[ $E2E_STATUS == 0 ]] || e2e_fail "encout ended with status $E2E_STATUS"
code_file "$E2E_WORK/$name.zip" "$store/coded.zip"
rm -f "$E2E_WORK/$name.zip"
if [[ " $programs " == *" diskin "* ]]; then
  dkeys=(Enter A Enter)
  for _ in $(seq "$diskettes"); do dkeys+=(Space); done
  start diskout "${dkeys[@]}" "${box_keys[@]}"
  wait_exit 600
  [[ $E2E_STATUS == 0 ]] || e2e_fail "diskout ended with status $E2E_STATUS"
  for f in "$E2E_WORK"/A/FILE*.FXD; do
    code_file "$f" "$f.coded"
    mv "$f.coded" "$f"
  done
fi

# The list as the run starts: the old list, no journal, the program's input in place.
prepare() {
  cp "$store/old.m" "$E2E_WORK/$name.m"
  rm -f "$E2E_WORK"/*-journal
  [[ $1 == encin ]] && cp "$store/coded.zip" "$E2E_WORK/$name.zip"
  return 0
}

# check PROGRAM WHAT: the next program opens the list; every record must be whole.
check() {
  local out
  out=$("$E2E_BIN/brightpost" -C "$E2E_WORK" lists 2>&1) || e2e_fail "brightpost lists: $out"
  if compgen -G "$E2E_WORK/*-journal" >/dev/null; then
    e2e_fail "$1 ($2): a journal is left after the next start"
  fi
  if out=$(python3 "$here/whole_records.py" "$store/old.m" "$store/new-$1.m" \
    "$E2E_WORK/$name.m" 240); then
    [[ -z ${KILL_VERBOSE:-} ]] || echo "$1 ($2): $out"
  else
    echo "$1 ($2): $out" >&2
    cp "$E2E_WORK/$name.m" "$store/torn-$1-$torn.m" 2>/dev/null || true
    torn=$((torn + 1))
  fi
}

for program in $programs; do
  read -r -a keys <<<"$(keys_of "$program")"
  # The uninterrupted run: what every record becomes, how long a run takes, and how many
  # large writes it makes.
  prepare "$program"
  rm -f "$store/writes.log"
  E2E_ENV="$base_env LD_PRELOAD=$preload BP_KILL_WRITE_LOG=$store/writes.log"
  begin=$(date +%s.%N)
  start "$program" "${keys[@]}"
  wait_exit 900
  whole_s=$(echo "$(date +%s.%N) - $begin" | bc -l)
  [[ $E2E_STATUS == 0 ]] || e2e_fail "$program ended with status $E2E_STATUS"
  cmp -s "$E2E_WORK/$name.m" "$store/old.m" && e2e_fail "$program changed nothing"
  compgen -G "$E2E_WORK/*-journal" >/dev/null && e2e_fail "$program left its journal"
  cp "$E2E_WORK/$name.m" "$store/new-$program.m"
  writes=$(wc -l <"$store/writes.log")
  ((writes > 0)) || e2e_fail "$program made no large write"

  torn=0 early=0 in_journal=0 in_list=0
  E2E_ENV=$base_env
  for ((k = 1; k <= random_kills; k++)); do
    prepare "$program"
    delay=$(echo "scale=3; $whole_s * $RANDOM / 32767" | bc -l)
    start "$program" "${keys[@]}"
    pid=$(program_pid)
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait_exit 900
    [[ $E2E_STATUS == 137 ]] || early=$((early + 1))
    check "$program" "random kill $k after ${delay}s"
  done
  for ((k = 1; k <= write_kills; k++)); do
    prepare "$program"
    at=$((RANDOM % writes + 1))
    rm -f "$store/kill.log"
    E2E_ENV="$base_env LD_PRELOAD=$preload BP_KILL_WRITE_AT=$at BP_KILL_WRITE_SEED=$RANDOM BP_KILL_WRITE_LOG=$store/kill.log"
    start "$program" "${keys[@]}"
    wait_exit 900
    [[ $E2E_STATUS == 137 ]] || e2e_fail "$program was not killed inside write $at"
    if grep -q '^kill .*-journal$' "$store/kill.log"; then
      in_journal=$((in_journal + 1))
    else
      in_list=$((in_list + 1))
    fi
    check "$program" "killed inside write $at: $(grep '^kill' "$store/kill.log")"
  done
  E2E_ENV=$base_env
  printf '%s (%d records, a run %.2f s, %d large writes): %d random kills (%d ended first), %d inside writes (%d of the journal, %d of the list); torn records found after %d\n' \
    "$program" "$records" "$whole_s" "$writes" "$random_kills" "$early" "$write_kills" \
    "$in_journal" "$in_list" "$torn"
  ((torn == 0)) || e2e_fail "$program: $torn kills left a torn record"
done
