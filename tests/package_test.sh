#!/usr/bin/env bash
# Installing: `cmake --install` puts the programs, manual pages, docs and
# completion in place, and the Debian package made by CPack installs into a
# scratch root and is removed from it without a trace.
set -u
bin=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/shell_checks.sh"
installed=(usr/bin/velquard usr/bin/velquard62 usr/bin/vboard
           usr/share/man/man1/velquard.1 usr/share/man/man1/velquard62.1 usr/share/man/man1/vboard.1
           usr/share/doc/velquard/README.md usr/share/doc/velquard/docs/virtual-board.md
           usr/share/bash-completion/completions/vboard)

cmake --install "$bin" --prefix "$work/prefix/usr" >"$work/install.log" 2>&1
check "cmake --install" 0 $?
for f in "${installed[@]}"; do check "cmake --install puts $f in place" yes "$([ -f "$work/prefix/$f" ] && echo yes)"; done
check "the installed vboard runs" 0 "$("$work/prefix/usr/bin/vboard" --version >/dev/null; echo $?)"
if command -v man >/dev/null; then
  check "the manual page reads" 0 "$(MANWIDTH=80 man -l "$work/prefix/usr/share/man/man1/velquard.1" 2>&1 >/dev/null | grep -c .)"
fi
bash -n "$work/prefix/usr/share/bash-completion/completions/vboard"
check "the completion is valid bash" 0 $?
completions=$(bash -c 'source "$1"; COMP_WORDS=(vboard im); COMP_CWORD=1; _vboard; echo "${COMPREPLY[*]}"' _ \
  "$work/prefix/usr/share/bash-completion/completions/vboard")
check "the completion offers vboard's commands" image "$completions"
options=$(bash -c 'source "$1"; COMP_WORDS=(vboard image --rev); COMP_CWORD=2; _vboard; echo "${COMPREPLY[*]}"' _ \
  "$work/prefix/usr/share/bash-completion/completions/vboard")
check "the completion offers a command's options" --revision "$options"

(cd "$work" && cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1)
check "cpack makes the Debian package" 0 $?
deb=$(ls "$work"/package/velquard_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  cat "$work/cpack.log"
  echo "FAIL: no package made"
  exit 1
fi
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has no libc in its package database: its dependencies are
# the host's, and only the package's own files are under test.
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless "$@"; }
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1
check "the package installs" 0 $?
for f in "${installed[@]}"; do check "the package installs $f" yes "$([ -f "$root/$f" ] && echo yes)"; done
check "the installed velquard answers --version" 0 "$("$root/usr/bin/velquard" --version >/dev/null; echo $?)"
check "dpkg knows the package" installed "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' velquard)"
dpkg_root -r velquard >>"$work/dpkg.log" 2>&1
check "the package is removed" 0 $?
check "nothing of it is left" "" "$(find "$root" -type f -not -path "$root/var/lib/dpkg/*")"
[ "$failures" -eq 0 ] || cat "$work/dpkg.log"
[ "$failures" -eq 0 ]
