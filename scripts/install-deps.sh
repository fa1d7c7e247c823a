#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velquard
# need. Quiet and idempotent: when everything is there it changes nothing.
# The one list of packages: the README's commands and CI both call this.
set -euo pipefail

# g++-multilib and nasm build the DOS executables in the normal build.
packages=(cmake ninja-build g++ g++-multilib nasm ccache libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libcli11-dev)
if [ "${1:-}" = "--all" ]; then
  # What the full test suite, the outside oracles, fuzzing and the
  # benchmarks also use; dosbox runs the DOS executables in the tests.
  packages+=(clang libclang-rt-14-dev ovmf uefitool-cli coreboot-utils flashrom
             acpica-tools hyperfine dosbox
             # tmux is the terminal emulator the terminal tests drive; it is
             # small. Chromium (the one SVG screenshot test) is not added: its
             # install is long, and that test skips itself without it.
             tmux)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# apt's own chatter is shown only when it fails. A package list that cannot
# be refreshed (a repository of the machine's own that is out of reach) does
# not stop the install: Debian's lists may still hold every package named.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "${as_root[@]}" apt-get update -qq >"$log" 2>&1; then
  echo "install-deps: apt-get update failed; installing from the package lists there are" >&2
  sed 's/^/  /' "$log" >&2
fi
if ! "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
