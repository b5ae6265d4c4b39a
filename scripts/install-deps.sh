#!/usr/bin/env bash
# Installs the Debian packages of the named sets, when any is missing.
#
#   scripts/install-deps.sh SET...          install what is missing (through sudo when not root)
#   scripts/install-deps.sh --list SET...   print the packages of the sets, one a line
#
# The sets (each includes the ones it names first):
#   build   building the programs, the city dictionary and the manual pages (tools/demo.sh)
#   test    build + the unit and end-to-end tests (scripts/test.sh)
#   package build + what cpack -G DEB needs to make the Debian package
#   ci      test + package + the formatter, the linter, the fuzzing compiler, the
#           package check and the fresh-machine test (.ci/run)
#   bench   build + the benchmark figures (bench/run_benchmarks.sh)
# To add a package, put it in the one set that needs it, with what it is for; the README's
# dependency table says the same.
set -euo pipefail

build=(
  cmake            # the build
  make             # the generator cmake uses
  g++              # C++20
  pkg-config       # finding ncursesw
  libncurses-dev   # the screen (ncursesw)
  libxxhash-dev    # the rollback journal's checksums
  libicu-dev       # brightpost import: the nearest CP437 letters (decomposition, Latin-ASCII)
  libcli11-dev     # the brightpost command's subcommands and options (header-only)
  nlohmann-json3-dev  # the --json output and export --format jsonl of the brightpost command
  go-md2man        # the manual pages, rendered to roff at build time
  libcairo2-dev    # labels: the PDF pages (cairo, with FreeType for the font)
  libzint-dev      # labels: the Intelligent Mail and legacy postal barcodes
  libcups2-dev     # labels: the printer queues and print jobs (CUPS)
  fonts-dejavu-core  # labels: the font the labels are printed in (DejaVu Sans)
)
test=(
  libgtest-dev     # unit tests
  tmux             # end-to-end tests in a real terminal
  strace           # counting the writes to the terminal per screen (tests/e2e/frame_writes_test.sh)
  python3          # checks of written files in the end-to-end tests
  bc               # arithmetic in the end-to-end tests (the kill test)
  poppler-utils    # labels: pdftotext and pdftoppm read the PDF back
  qpdf             # labels: checks the PDF's structure
  cups             # labels: a private print server the printing test starts
  printer-driver-cups-pdf  # labels: the printer of that test, which prints to a PDF file
)
package=(
  dpkg-dev         # dpkg-shlibdeps: the package's run-time dependencies
  file             # how cpack finds the programs to ask dpkg-shlibdeps about
)
ci=(
  clang-format     # CI rejects unformatted code
  clang-tidy       # lint
  clang            # the fuzz targets (libFuzzer)
  libreoffice-calc-nogui  # a real spreadsheet reads the exported CSV back (cli/table_e2e.sh)
  libclang-rt-14-dev
  lintian          # checks the Debian package
  mmdebstrap       # the fresh-machine test's new Debian root
)
bench=(
  bc               # ratios
  time             # peak memory (GNU time)
  gawk             # the FIELDWIDTHS conversion the export is measured against
  python3
  glabels          # the yardstick of the labels benchmark (glabels-3-batch)
)

usage() {
  sed -n '2,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
}

list=0
if [[ ${1:-} == --list ]]; then
  list=1
  shift
fi
(($#)) || { usage >&2; exit 2; }

packages=()
for set in "$@"; do
  case "$set" in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${build[@]}" "${test[@]}") ;;
    package) packages+=("${build[@]}" "${package[@]}") ;;
    ci) packages+=("${build[@]}" "${test[@]}" "${package[@]}" "${ci[@]}") ;;
    bench) packages+=("${build[@]}" "${bench[@]}") ;;
    -h | --help) usage; exit 0 ;;
    *) echo "install-deps.sh: unknown set $set (build, test, package, ci, bench)" >&2; exit 2 ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

if ((list)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0
echo "installing: ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || {
    echo "install-deps.sh: not root and no sudo; install as root: apt-get install ${missing[*]}" >&2
    exit 1
  }
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
