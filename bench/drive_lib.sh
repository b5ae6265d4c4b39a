# The keys of the batch jobs of the interactive programs, typed ahead in one go, shared by
# the benchmarks and bench/compare_outputs.sh (sourced after tests/e2e/tmux_lib.sh).
# shellcheck shell=bash
#
#   E2E_WORK=DIR                      # the job's folder: the list's files and current.mai
#   DRIVE_PREFIX='...'                # shell words put before the program (GNU time,
#                                     # taskset), or empty
#   drive_formletter BIN ORDER FIELDS CODE OUT   # ORDER record, sorted or reverse; CODE a
#                                                # select code to filter on, or empty
#   drive_combine BIN FIRST SECOND MERGED
#   drive_encout BIN;  drive_encin BIN           # NAME.zip of the current list
#   drive_diskout BIN DISKETTES;  drive_diskin BIN DISKETTES   # drive A is DIR/A
#   drive_placenorm BIN RECORDS
#   drive_code_exchange_file FILE FIRST          # the outside coder's work on NAME.zip or
#                                                # a diskette's file; prints the next number
#
# BIN is a bin folder. Each waits for the program's end (E2E_STATUS), fails (e2e_fail) when
# it ends with another status than 0. The programs hand over to the suite's menu or the
# utility menu at the end: stand-ins that end at once are first in their PATH.
# All keys, the diskette prompts' included, are typed before the program starts (the
# terminal queues them, set raw as the program sets it; drive_run), so a program never
# waits at a prompt, its first screen's included: no pause for the user, and no wait for
# the script, is in its time.

DRIVE_PREFIX=${DRIVE_PREFIX:-}
DRIVE_TIMEOUT=${DRIVE_TIMEOUT:-900}

# The folder of the stand-ins for the menus (made on first use).
drive_stubs() {
  local stubs=$E2E_TMP/stubs
  if [[ ! -x $stubs/utility ]]; then
    mkdir -p "$stubs"
    local menu
    for menu in mainmenu utility; do
      printf '#!/bin/sh\nexit 0\n' >"$stubs/$menu"
      chmod +x "$stubs/$menu"
    done
    # Waits until bytes wait on standard input and their count (FIONREAD) has not changed
    # for 50 ms.
    cat >"$stubs/wait-for-keys" <<'PERL'
#!/usr/bin/perl
my ($last, $same) = (-1, 0);
while ($same < 25) {
  my $n = pack("L", 0);
  ioctl(STDIN, 0x541B, $n) or die "wait-for-keys: FIONREAD: $!\n";
  $n = unpack("L", $n);
  $same = $n > 0 && $n == $last ? $same + 1 : 0;
  $last = $n;
  select(undef, undef, undef, 0.002);
}
PERL
    chmod +x "$stubs/wait-for-keys"
  fi
  printf '%s\n' "$stubs"
}

# drive_run PROGRAM KEY...: the keys typed before the program starts: the terminal is set
# raw (as the program sets it: no echo, no translation of Enter), the keys are typed, and
# once they have all arrived (the count of bytes waiting has stayed the same for 50 ms,
# or the terminal's buffer is full) the program starts, its keys waiting for it.
drive_run() {
  local program=$1 deadline=$((SECONDS + 30)) stubs
  shift
  stubs=$(drive_stubs)
  e2e_start_shell "stty raw -echo && echo DRIVE-READY && $(printf %q "$stubs/wait-for-keys") && PATH=$(printf %q "$stubs"):/usr/bin:/bin exec $DRIVE_PREFIX $(printf %q "$program")"
  until matches DRIVE-READY; do
    ((SECONDS < deadline)) || e2e_fail "the terminal was not made ready for $(basename "$program")"
  done
  drive_keys "$@"
}

# drive_keys KEY...: in calls of 500 keys at most (tmux refuses a longer command: diskout's
# 4,167 diskette prompts at 10,000,000 records).
drive_keys() {
  local keys=("$@") i
  for ((i = 0; i < ${#keys[@]}; i += 500)); do send_keys "${keys[@]:i:500}"; done
}

# drive_end NAME: waits for the program's end; fails on a status other than 0.
drive_end() {
  wait_exit "$DRIVE_TIMEOUT"
  [[ $E2E_STATUS == 0 ]] || e2e_fail "$1 ended with status $E2E_STATUS"
}

# The completion box of the exchange programs drops 30 keys typed ahead: 31 more.
drive_box_keys=()
for _ in $(seq 31); do drive_box_keys+=(Space); done

# The quote/comma form; the weekday date form (the most work of the ten) and the
# salutation "Friend" when the fields ask for them.
drive_formletter() {
  local bin=$1 order=$2 fields=$3 code=$4 out=$5 keys=()
  [[ -n $code ]] && keys+=(Enter Enter "$code" Enter)
  keys+=(F10 Enter)
  [[ $order == sorted ]] && keys+=(Y)
  keys+=(Enter)
  [[ $order == reverse ]] && keys+=(Y)
  keys+=(Enter)
  [[ $order == sorted ]] && keys+=(Enter)
  keys+=("$fields" Enter "$out" Enter Enter)
  [[ $fields == *K* || $fields == *1* || $fields == *4* ]] && keys+=(2)
  [[ $fields == *P* ]] && keys+=(Friend Enter)
  drive_run "$bin/formletter" "${keys[@]}"
  drive_end formletter
}

drive_combine() {
  # The three names, each with Enter, and the closing screen's key.
  drive_run "$1/combine" "$2" Enter "$3" Enter "$4" Enter Space
  drive_end combine
}

drive_encout() {
  drive_run "$1/encout" Enter "${drive_box_keys[@]}"
  drive_end encout
}

# Option N; the delete prompt's default deletes NAME.zip.
drive_encin() {
  drive_run "$1/encin" Enter N Enter Enter "${drive_box_keys[@]}"
  drive_end encin
}

drive_diskout() {
  local keys=(Enter A Enter) k
  for ((k = 0; k < $2; k++)); do keys+=(Space); done
  drive_run "$1/diskout" "${keys[@]}" "${drive_box_keys[@]}"
  drive_end diskout
}

drive_diskin() {
  local keys=(Enter A Enter) k
  for ((k = 0; k < $2; k++)); do keys+=(Enter); done
  drive_run "$1/diskin" "${keys[@]}" F10 "${drive_box_keys[@]}"
  drive_end diskin
}

# placenorm asks nothing: it walks the current list and ends.
drive_placenorm() {
  e2e_start_shell "PATH=$(printf %q "$(drive_stubs)"):/usr/bin:/bin exec $DRIVE_PREFIX $(printf %q "$1/placenorm")"
  drive_end placenorm
  matches "Processing Record #  $2 " || e2e_fail "placenorm's walk did not reach record $2"
}

# On each line from the caption on, a ZIP+4 add-on, a carrier route the generator never
# writes and the slush code, numbered on from FIRST.
drive_code_exchange_file() {
  perl -e '
    my ($path, $n) = @ARGV;
    open(my $in, "<:raw", $path) or die; open(my $out, ">:raw", "$path.coded") or die;
    local $/ = "\r\n"; my $first = 1;
    while (my $line = <$in>) {
      if ($first) { $first = 0; } else {
        substr($line, 129, 4) = sprintf("%04d", $n % 10000);
        substr($line, 136, 4) = sprintf("Z%03d", $n % 1000);
        substr($line, 143, 2) = "12";
        $n++;
      }
      print $out $line;
    }
    print "$n\n";' "$1" "$2"
  mv "$1.coded" "$1"
}
