#!/usr/bin/env bash
# What `cmake --install` gives a user: the nine programs, the two menus and the
# sample-list generator in bin, the city dictionary with the table it is made from and
# their licence in share/brightpost, and an installed generator that finds its table.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bp-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "install_test: FAIL: $*" >&2
  exit 1
}

prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

missing=
for program in formletter labels diskout encout diskin encin placenorm combine printcfg colorcfg records \
  mainmenu utility brightpost; do
  [[ -x $prefix/bin/$program ]] || missing+=" $program"
done
[[ -z $missing ]] || fail "not installed in bin:$missing"

share=$prefix/share/brightpost
cmp -s "$share/city.mai" "$build/share/city.mai" || fail "share/brightpost/city.mai is not the built dictionary"
[[ -s $share/zip-cities.LICENSE ]] || fail "the dictionary's licence is not installed beside it"

# The generator run from the install, as the README shows, writes a current list.
lists=$tmp/lists
mkdir "$lists"
"$prefix/bin/brightpost" sample --dir "$lists" --name SMITH --records 20 --current >/dev/null ||
  fail "the installed brightpost sample did not write a list"
[[ $(cat "$lists/current.mai") == "SMITH   " ]] || fail "the installed generator made no current list"
echo "install_test: passed"
