#!/usr/bin/env bash
# Builds the programs, makes a fresh demo workspace and starts the main menu in it.
#
#   tools/demo.sh [--build DIR] [--dir DIR] [--no-build] [--no-start] [--records N]
#
# First installs what building needs from Debian's packages, when it is missing
# (scripts/install-deps.sh build; through sudo when you are not root). The programs are
# built without the tests, in the release preset's build tree (build-release/, the one the
# README's install recipe installs from; scripts/test.sh builds the tests in build/).
#
# The workspace (./demo/ in the source tree unless --dir names another folder) is wiped
# and made again on every run: the sample list DEMO (current, with user-defined fields
# of the three types, its sorted order and select codes, some misspelt cities for
# placenorm), a second small list BRANCH for combine, the city dictionary city.mai, and
# the empty drive folders A and B for the diskette programs. The built programs come
# first on PATH, so every hand-over stays inside this build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-release"
workspace="$root/demo"
records=3000
doBuild=1
doStart=1
marker=.brightpost-demo

usage() {
  sed -n '2,17s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
  cat <<'EOF'

  --build DIR    the build tree (default: build-release/ in the source tree)
  --dir DIR      the workspace (default: demo/ in the source tree)
  --no-build     use the build tree as it is (it must hold the programs)
  --no-start     prepare the workspace only
  --records N    records of the list DEMO (default 3000)
EOF
}

fail() {
  echo "demo.sh: $*" >&2
  exit 1
}

while (($#)); do
  case "$1" in
    --build | --dir | --records)
      (($# >= 2)) || fail "$1 needs a value"
      case "$1" in
        --build) build=$2 ;;
        --dir) workspace=$2 ;;
        --records) records=$2 ;;
      esac
      shift 2
      ;;
    --no-build) doBuild=0; shift ;;
    --no-start) doStart=0; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; fail "unknown option $1" ;;
  esac
done
[[ $records =~ ^[0-9]+$ ]] || fail "--records needs a whole number"

if ((doBuild)); then
  "$root/scripts/install-deps.sh" build
  cmake -S "$root" --preset release -B "$build"
  cmake --build "$build" -j"$(nproc)"
fi
build=$(cd "$build" && pwd)
bin="$build/bin"
for program in mainmenu utility brightpost; do
  [[ -x $bin/$program ]] || fail "$bin/$program is missing: build the suite first"
done
[[ -f $build/share/city.mai ]] || fail "$build/share/city.mai is missing: build the suite first"

# Start afresh, but never empty a folder this script did not make.
if [[ -e $workspace ]]; then
  [[ -d $workspace ]] || fail "$workspace is not a folder"
  if [[ ! -e $workspace/$marker && -n $(ls -A "$workspace") ]]; then
    fail "$workspace holds files that are not a demo workspace; name another with --dir"
  fi
  rm -rf -- "$workspace"
fi
mkdir -p -- "$workspace"
workspace=$(cd "$workspace" && pwd)
touch "$workspace/$marker"

# Blank paths in the table: the lists live in the working directory, wherever it is.
"$bin/brightpost" sample --dir "$workspace" --name DEMO --records "$records" --seed 1 \
  --current --path-blank --bad-cities 0.2
"$bin/brightpost" sample --dir "$workspace" --name BRANCH --records 250 --seed 2 --path-blank
cp "$build/share/city.mai" "$workspace/city.mai"
mkdir "$workspace/A" "$workspace/B"

echo "The demo workspace is ready in $workspace"
((doStart)) || exit 0
cd "$workspace"
export PATH="$bin:$PATH"
exec mainmenu
