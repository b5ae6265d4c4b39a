#!/usr/bin/env bash
# The ZIP+4 coding exchange in a real terminal with the built programs: encout writes
# DEMO.zip, a "coder" fills in ZIP+4, carrier route and slush code on every line, encin
# reads it back with option N and deletes the file; then diskout over two diskettes,
# the coder again, diskin. The records are compared byte by byte with the list before:
# only the coded fields may have changed. Last, the problem box for a missing drive.
#   exchange_e2e.sh BIN_DIR
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}" "$@"

stubs=$E2E_TMP/stubs
mkdir -p "$stubs"
for menu in mainmenu utility; do
  printf '#!/bin/sh\necho %s >>"%s/handed-over"\n' "$menu" "$E2E_TMP" >"$stubs/$menu"
  chmod +x "$stubs/$menu"
done
E2E_ENV="PATH=$stubs:/usr/bin:/bin"
handed_over() {
  [[ $(tail -n 1 "$E2E_TMP/handed-over" 2>/dev/null) == "$1" ]] ||
    e2e_fail "no hand-over to $1"
  rm -f "$E2E_TMP/handed-over"
}

"$E2E_BIN/brightpost" sample --dir "$E2E_WORK" --name demo --records 2500 --current \
  --path-blank --seed 11 --deleted 0.05 >/dev/null
cd "$E2E_WORK"
cp DEMO.m "$E2E_TMP/before.m"

# code FILE...: what a coder does to exchange files: on every data line (counted across
# the files) the ZIP+4 add-on, the carrier route and the slush code "12" filled in.
code() {
  perl -e '
    my $n = 0;
    for my $file (@ARGV) {
      open(my $in, "<:raw", $file) or die "$file: $!";
      local $/ = "\r\n";
      my @lines = <$in>;
      close $in;
      for my $i (1 .. $#lines) {
        $n++;
        length($lines[$i]) == 148 or die "$file line $i: length " . length($lines[$i]);
        substr($lines[$i], 129, 4) = sprintf("%04d", $n % 10000);
        substr($lines[$i], 136, 4) = sprintf("C%03d", $n % 1000);
        substr($lines[$i], 143, 2) = "12";
      }
      open(my $out, ">:raw", $file) or die "$file: $!";
      print $out @lines;
      close $out;
    }' "$@"
}

# compare WITH_SLUSH: every record of DEMO.m against the list before: the add-on and
# the carrier route as coded, the numeric field 12 when WITH_SLUSH is 1, no other byte
# changed, and no record added.
compare() {
  perl -e '
    my ($slush, $beforeFile, $afterFile) = @ARGV;
    local $/;
    open(my $b, "<:raw", $beforeFile) or die; my $before = <$b>;
    open(my $a, "<:raw", $afterFile) or die; my $after = <$a>;
    length($after) == length($before) or die "length " . length($after) . " after, " . length($before) . " before";
    my $count = length($before) / 240;
    for my $n (1 .. $count) {
      my $expected = substr($before, ($n - 1) * 240, 240);
      substr($expected, 154, 4) = sprintf("%04d", $n % 10000);
      substr($expected, 212, 4) = sprintf("C%03d", $n % 1000);
      substr($expected, 193, 4) = "\x00\x00\x40\x84" if $slush;
      my $got = substr($after, ($n - 1) * 240, 240);
      if ($got ne $expected) {
        for my $i (0 .. 239) {
          die "record $n differs at byte $i\n" if substr($got, $i, 1) ne substr($expected, $i, 1);
        }
      }
    }
    print "$count records as coded\n";' "$1" "$E2E_TMP/before.m" DEMO.m
}

# --- encout: the explanation, the export, the layout box ----------------------------
e2e_start "$E2E_BIN/encout"
wait_for 'Do you want to continue\? \(Y/N\)► Y'
expect_screen 'routine\. The temporary file will be called DEMO\.zip'
[[ $(screen_row 3) == "    ╔"* ]] || e2e_fail "the explanation box does not start at (3, 5)"
send_keys Enter
wait_for 'following record layout handy before starting Zip\+\+:' 20
expect_screen 'Press any key to continue\.\.\.'
[[ $(screen_row 2) == "    ╔"* ]] || e2e_fail "the completion box does not start at (2, 5)"
send_keys Enter
wait_exit
expect_status 0
handed_over utility
[[ $(stat -c %s DEMO.zip) == $((148 * 2501)) ]] || e2e_fail "DEMO.zip size $(stat -c %s DEMO.zip)"
cmp -s DEMO.m "$E2E_TMP/before.m" || e2e_fail "the export changed the list"

# --- the coder, then encin with option N and the delete prompt ----------------------
code DEMO.zip
e2e_start "$E2E_BIN/encin"
wait_for 'Do you want to continue\? \(Y/N\)► Y'
expect_screen 'This routine will reload your temporary Zip\+\+ encoding file'
send_keys Enter
wait_for 'Data Line, Numeric Field, or Neither\(X\)\.\.\. \(D/N/X\) \?'
send_text y
send_keys Enter
wait_for '<<< Invalid Slush Option >>>'
wait_for 'Neither\(X\)\.\.\. \(D/N/X\) \? Y' 6
send_text n
send_keys Enter
wait_for 'Do you want to delete the temporary file \(Y/N\) \? Y' 20
expect_screen 'Processing record #|delete'
send_keys Enter
wait_for 'The import process completed properly\.'
expect_screen 'current file will have to be reindexed at this point\.'
send_keys Enter
wait_exit
expect_status 0
handed_over utility
[[ ! -e DEMO.zip ]] || e2e_fail "the temporary file was kept"
compare 1

# --- diskout onto drive A (two diskettes), the coder, diskin ------------------------
cp DEMO.m "$E2E_TMP/before.m"
mkdir a  # the drive folder, in lower case
e2e_start "$E2E_BIN/diskout"
wait_for 'Do you want to continue\? \(Y/N\)► Y'
expect_screen 'before you start \(2400 records/disk\)'
send_keys Enter
wait_for 'Enter the drive letter for the output files \(A,B,C,D\) ►'
send_text e
send_keys Enter
wait_for '<<< Invalid Drive Letter >>>'
wait_for 'output files \(A,B,C,D\) ► E' 6
send_text a
send_keys Enter
wait_for 'Please insert diskette #  1  into drive A'
expect_screen 'Press any key to continue\.\.\.'
send_keys Escape  # every key continues
wait_for 'Please insert diskette #  2  into drive A' 20
send_keys Enter
wait_for 'The filenames on the diskettes are FILE1\.FXD, FILE2\.FXD, etc\.' 20
[[ $(screen_row 1) == "    ╔"* ]] || e2e_fail "the completion box does not start at (1, 5)"
send_keys Enter
wait_exit
expect_status 0
handed_over utility
[[ $(stat -c %s a/FILE1.FXD) == 355348 ]] || e2e_fail "FILE1.FXD size"
[[ $(stat -c %s a/FILE2.FXD) == $((148 * 101)) ]] || e2e_fail "FILE2.FXD size"

code a/FILE1.FXD a/FILE2.FXD
e2e_start "$E2E_BIN/diskin"
wait_for 'Do you want to continue\? \(Y/N\)► Y'
send_keys Enter
wait_for 'Enter the drive letter for the input files  \(A,B,C,D\) ►'
send_text A
send_keys Enter
wait_for 'Please insert diskette #  1  into drive A'
expect_screen 'Press any key to continue or F10 when finished\.\.\.'
send_keys Enter
wait_for 'Please insert diskette #  2  into drive A' 20
send_keys Enter
wait_for 'Please insert diskette #  3  into drive A' 20
send_keys F10
wait_for 'The import process completed properly\.'
send_keys Enter
wait_exit
expect_status 0
handed_over utility
compare 0  # the diskettes' slush codes are never stored

# --- a file-size limit: an ordinary write error with the problem box, whole lines kept --
rm -f DEMO.zip
e2e_start_shell "echo \$\$ >$(printf %q "$E2E_TMP/pid"); ulimit -f 100; exec $(printf %q "$E2E_BIN/encout")"
wait_for 'Do you want to continue'
send_keys Enter
wait_for 'A problem occurred during the export process,' 20
send_keys Enter
wait_exit
expect_status 0
handed_over utility
size=$(stat -c %s DEMO.zip)
((size % 148 == 0 && size < 148 * 2501)) || e2e_fail "DEMO.zip after the limit: $size bytes"
rm -f DEMO.zip

# --- the problem box: diskout onto a drive without a folder -------------------------
e2e_start "$E2E_BIN/diskout"
wait_for 'Do you want to continue'
send_keys Enter
wait_for 'Enter the drive letter'
send_text c
send_keys Enter
wait_for 'Please insert diskette #  1  into drive C'
send_keys Enter
wait_for 'A problem occurred during the export process,'
expect_screen 'please fix and try again\.'
send_keys Enter
wait_exit
expect_status 0
handed_over utility

e2e_pass
