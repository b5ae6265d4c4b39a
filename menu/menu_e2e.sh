#!/usr/bin/env bash
# The suite as a user meets it: tools/demo.sh makes the workspace, then in a real
# terminal mainmenu, a refused key, the utility menu, a program that runs and hands
# back to the utility menu, a program missing from PATH refused with a message, back
# to the main menu and out to the shell.
#   menu_e2e.sh BIN_DIR
# shellcheck source=tests/e2e/tmux_lib.sh
source "${BRIGHTPOST_E2E_LIB:-$(dirname "$0")/../tests/e2e/tmux_lib.sh}"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(dirname "$E2E_BIN")
demo=$source_dir/tools/demo.sh

# --- The workspace -----------------------------------------------------------------
"$demo" --build "$build" --no-build --no-start --dir "$E2E_WORK" --records 800 >/dev/null ||
  e2e_fail "demo.sh could not make the workspace"
cd "$E2E_WORK" || e2e_fail "no workspace"
for file in DEMO.m DEMO.um DEMO.srt DEMO.sel BRANCH.m mfnames.mai current.mai city.mai; do
  [[ -s $file ]] || e2e_fail "the workspace lacks $file"
done
[[ -d A && -d B ]] || e2e_fail "the drive folders A and B are missing"
(($(stat -c %s DEMO.m) == 800 * 240)) || e2e_fail "DEMO.m does not hold 800 records"
(($(stat -c %s mfnames.mai) == 2 * 264)) || e2e_fail "mfnames.mai does not hold the two lists"
[[ $(cat current.mai) == "DEMO    " ]] || e2e_fail "DEMO is not the current list"
cmp -s city.mai "$build/share/city.mai" || e2e_fail "city.mai is not the built dictionary"

# A second run starts afresh; a folder that is not a workspace is never emptied.
echo stray >"$E2E_WORK/stray.txt"
"$demo" --build "$build" --no-build --no-start --dir "$E2E_WORK" --records 800 >/dev/null ||
  e2e_fail "demo.sh could not make the workspace again"
[[ ! -e $E2E_WORK/stray.txt ]] || e2e_fail "a second run kept a file of the first"
cd "$E2E_WORK" || e2e_fail "no workspace"  # the folder was made anew
[[ -s DEMO.m && -d A ]] || e2e_fail "the second run did not make the workspace"
foreign=$E2E_TMP/foreign
mkdir "$foreign" && echo keep >"$foreign/mine.txt"
if "$demo" --build "$build" --no-build --no-start --dir "$foreign" 2>/dev/null; then
  e2e_fail "demo.sh took over a folder that is not a demo workspace"
fi
[[ $(cat "$foreign/mine.txt") == keep ]] || e2e_fail "demo.sh touched a foreign folder"

# --- The programs on PATH ----------------------------------------------------------
# Every built program except diskin, which stands for a program not installed. A
# program not built yet is a stub that ends as the real one does: by handing back.
path=$E2E_TMP/path
mkdir "$path"
for program in "$E2E_BIN"/*; do
  [[ $(basename "$program") == diskin ]] || ln -s "$program" "$path/"
done
for program in formletter diskout encout encin placenorm combine printcfg colorcfg; do
  [[ -e $path/$program ]] && continue
  back=utility
  [[ $program == formletter || $program == combine ]] && back=mainmenu
  printf '#!/bin/sh\necho "stand-in for %s"\nsleep 0.3\nexec %s\n' "$program" "$back" \
    >"$path/$program"
  chmod +x "$path/$program"
done
real_placenorm=0
[[ -x $E2E_BIN/placenorm ]] && real_placenorm=1
cp DEMO.m "$E2E_TMP/DEMO.m.before"

# --- The menus in a terminal -------------------------------------------------------
# Everything drawn in the pane is also logged, so a screen that comes and goes between
# two looks at the pane (a quick program) is still seen.
raw=$E2E_TMP/pane.raw
: >"$raw"
drawn() { { grep -aoF -- "$1" "$raw" || true; } | wc -l; }
wait_drawn() {  # TEXT COUNT [SECONDS]: TEXT has been drawn COUNT times
  local deadline=$((SECONDS + ${3:-$E2E_TIMEOUT}))
  until (($(drawn "$1") >= $2)); do
    ((SECONDS < deadline)) || e2e_fail "\"$1\" was not drawn $2 times"
    sleep 0.03
  done
}

e2e_start_shell "PATH=$(printf %q "$path"):/usr/bin:/bin; export PATH; exec mainmenu"
t pipe-pane -t e2e "cat >>$(printf %q "$raw")"
wait_for 'Brightpost Main Menu\.'
expect_screen 'F\) Form Letter Merge File\.'
expect_screen 'Current Mail File: DEMO'
expect_screen 'Enter Option\.\.\.'
[[ $(pane_info '#{cursor_y},#{cursor_x}') == "14,37" ]] ||
  e2e_fail "the cursor is not after the prompt: $(pane_info '#{cursor_y},#{cursor_x}')"

bells=$(drawn $'\a')
send_text x  # no option: the error tone, the menu stays
wait_drawn $'\a' $((bells + 1))
expect_screen 'Brightpost Main Menu\.'

send_text u
wait_for 'Brightpost Utility Menu\.'
expect_screen 'S\) Screen Color Setup\.'
expect_screen 'Current Mail File: DEMO'
menus=$(drawn 'Brightpost Utility Menu.')

# The city fixer runs over the list and hands back to this menu.
send_text F
if ((real_placenorm)); then
  wait_drawn 'Now Fixing City Names.' 1 10
else
  wait_drawn 'stand-in for placenorm' 1 10
fi
wait_drawn 'Brightpost Utility Menu.' $((menus + 1)) 30
wait_for 'Brightpost Utility Menu\.'
if ((real_placenorm)); then
  cmp -s DEMO.m "$E2E_TMP/DEMO.m.before" && e2e_fail "placenorm corrected no city of DEMO"
  (($(stat -c %s DEMO.m) == 800 * 240)) || e2e_fail "placenorm changed the size of DEMO.m"
fi

# A program that is not on PATH: a message, then the menu again.
send_text i
wait_for '<<< The program diskin is not installed\. >>>'
wait_gone 'not installed' 10
expect_screen 'Brightpost Utility Menu\.'

send_text m
wait_for 'Brightpost Main Menu\.'
send_text q
wait_exit
expect_status 0
e2e_pass
