#!/usr/bin/env bash
# The first ten minutes of a new user, on a new Debian 12 machine that has only git.
#
#   scripts/fresh-machine-test.sh [--keep] [--root DIR]
#
# Makes a new Debian 12 root with mmdebstrap (from Debian's packages: git,
# ca-certificates and sudo on top of apt), clones this repository's committed HEAD into
# it and, as an ordinary user with sudo, runs inside it with chroot:
#   1. the README's first command, tools/demo.sh --no-start, and checks the workspace
#      and the programs it made;
#   2. the README's second command, scripts/test.sh (every test);
#   3. the README's install recipe: the programs into ~/.local, a workspace made by
#      `brightpost init`, a sample list in it;
#   4. the Debian package: built with cpack, checked with lintian (outside the root),
#      installed with `apt-get install ./brightpost_*.deb`, and mainmenu started from an
#      empty folder in tmux, its screen checked.
# Exits non-zero if any step fails. Needs root (chroot, mounts); packages come from
# Debian's mirror. The root is removed at the end unless --keep. Uncommitted changes
# are not tested: commit first.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep=0
base=${TMPDIR:-/var/tmp}
while (($#)); do
  case "$1" in
    --keep) keep=1; shift ;;
    --root) base=$2; shift 2 ;;
    -h | --help) sed -n '2,21s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "fresh-machine-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

[[ $(id -u) -eq 0 ]] || { echo "fresh-machine-test.sh: needs root (chroot and mounts)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || "$src/scripts/install-deps.sh" ci

start=$SECONDS
step() { echo "== fresh machine [$((SECONDS - start)) s]: $*"; }
fail() {
  echo "fresh-machine-test.sh: FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "$base/bp-fresh.XXXXXX")
root=$work/root
mounted=()
cleanup() {
  local status=$? process i
  # Whatever is still running inside the root (a tmux server, a test's child) first.
  for process in /proc/[0-9]*; do
    [[ $(readlink "$process/root" 2>/dev/null) == "$root" ]] && kill -9 "${process#/proc/}" 2>/dev/null
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  if ((keep)); then
    echo "fresh-machine-test.sh: the root is kept in $root"
  else
    rm -rf --one-file-system -- "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "a new Debian 12 root"
mmdebstrap --quiet --variant=apt --include=git,ca-certificates,sudo bookworm "$root"

mount_in() { # mount_in TARGET MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in /proc -t proc proc
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs tmpfs
mount_in /tmp -t tmpfs tmpfs

# The machine's name resolves, as on an installed system (sudo looks it up).
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
# The new user, with sudo as on a desktop install.
chroot "$root" useradd --create-home --shell /bin/bash newuser
echo 'newuser ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/newuser"
chmod 0440 "$root/etc/sudoers.d/newuser"

# The repository as a remote the user clones from.
git clone --quiet --bare --no-local "$src" "$root/srv/brightpost.git"
chroot "$root" chown -R newuser:newuser /srv/brightpost.git

as_user() { # as_user SCRIPT: runs SCRIPT with bash in newuser's home, inside the root
  chroot "$root" sudo -u newuser -H /usr/bin/env -i HOME=/home/newuser USER=newuser \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=xterm-256color \
    bash -euo pipefail -c "cd ~ && $1"
}

step "git clone"
as_user 'git clone --quiet /srv/brightpost.git brightpost' || fail "git clone failed"

step "the README's first command: tools/demo.sh --no-start"
as_user 'cd brightpost && tools/demo.sh --no-start' || fail "tools/demo.sh --no-start failed"
home=$root/home/newuser
for file in DEMO.m DEMO.um BRANCH.m city.mai current.mai mfnames.mai; do
  [[ -s $home/brightpost/demo/$file ]] || fail "the demo workspace has no $file"
done
[[ -d $home/brightpost/demo/A && -d $home/brightpost/demo/B ]] || fail "the demo workspace has no drive folders"
for program in formletter labels diskout encout diskin encin placenorm combine printcfg colorcfg \
  records mainmenu utility brightpost; do
  [[ -x $home/brightpost/build-release/bin/$program ]] || fail "tools/demo.sh did not build $program"
done

step "the README's second command: scripts/test.sh"
as_user 'cd brightpost && scripts/test.sh' || fail "scripts/test.sh failed"

step "the README's install recipe"
# shellcheck disable=SC2016 # expanded inside the root
as_user 'cd brightpost && sed -n "/^<!-- install recipe -->/,/^<!-- end -->/p" README.md \
  | sed -n "s/^    //p" | grep -v "^mainmenu" >~/recipe.sh && test -s ~/recipe.sh && cat ~/recipe.sh \
  && bash -euo pipefail -x ~/recipe.sh' || fail "the README's install recipe failed"
for file in SMITH.m setup.mai current.mai mfnames.mai city.mai A B; do
  [[ -e $home/my-lists/$file ]] || fail "the README's recipe left no $file in ~/my-lists"
done
[[ $(cat "$home/my-lists/current.mai") == "SMITH   " ]] || fail "the README's recipe made no current list"
cmp -s "$home/my-lists/city.mai" "$home/.local/share/brightpost/city.mai" ||
  fail "brightpost init did not copy the installed city.mai"
# brightpost labels runs the installed label printer, from PREFIX/libexec/brightpost.
[[ -x $home/.local/libexec/brightpost/brightpost-labels ]] || fail "the install has no libexec/brightpost/brightpost-labels"
as_user 'cd my-lists && ~/.local/bin/brightpost labels --stocks' | grep -q '^5160' ||
  fail "brightpost labels --stocks from the install failed"

step "the Debian package"
as_user 'cd brightpost && scripts/install-deps.sh package && cd build-release && cpack -G DEB' ||
  fail "cpack -G DEB failed"
deb=$(ls "$home"/brightpost/build-release/brightpost_*.deb)
command -v lintian >/dev/null || "$src/scripts/install-deps.sh" ci
lintian --fail-on error "$deb" || fail "lintian reports errors on $(basename "$deb")"
as_user 'cd brightpost/build-release && sudo apt-get install -y -qq ./brightpost_*.deb' ||
  fail "apt-get install of the package failed"
for program in formletter labels diskout encout diskin encin placenorm combine printcfg colorcfg \
  records mainmenu utility brightpost; do
  [[ -x $root/usr/bin/$program ]] || fail "the package has no /usr/bin/$program"
  [[ -s $root/usr/share/man/man1/$program.1.gz ]] || fail "the package has no manual page $program(1)"
done
[[ -s $root/usr/share/man/man5/brightpost-files.5.gz ]] || fail "the package has no brightpost-files(5)"
as_user '/usr/bin/labels --help' | grep -q 'man labels' || fail "labels --help from the package failed"
[[ -x $root/usr/libexec/brightpost/brightpost-labels ]] || fail "the package has no /usr/libexec/brightpost/brightpost-labels"
as_user 'cd my-lists && /usr/bin/brightpost labels --stocks' | grep -q '^5160' ||
  fail "brightpost labels --stocks from the package failed"
for file in city.mai zip-cities.LICENSE; do
  [[ -s $root/usr/share/brightpost/$file ]] || fail "the package has no /usr/share/brightpost/$file"
done

step "mainmenu from the package, in tmux, from an empty folder"
as_user 'sudo apt-get install -y -qq tmux >/dev/null && mkdir empty && cd empty \
  && tmux -f /dev/null new-session -d -s fresh -x 80 -y 25 "PATH=/usr/bin:/bin /usr/bin/mainmenu"'
screen=
for _ in $(seq 50); do
  screen=$(as_user 'tmux capture-pane -p -t fresh' 2>/dev/null || true)
  grep -q "Main Menu" <<<"$screen" && break
  sleep 0.2
done
echo "$screen"
grep -q "Current Mail File: (none)" <<<"$screen" || fail "mainmenu from /usr/bin did not draw its menu"
[[ -e $home/empty/setup.mai && -e $home/empty/current.mai ]] ||
  fail "mainmenu did not make its files in the empty folder"
# Q quits to the shell: the program ends and the session with it.
as_user 'tmux send-keys -t fresh q'
for _ in $(seq 50); do
  as_user 'tmux has-session -t fresh' 2>/dev/null || break
  sleep 0.2
done
if as_user 'tmux has-session -t fresh' 2>/dev/null; then
  as_user 'tmux kill-server' || true
  fail "mainmenu did not quit on Q"
fi

step "passed"
