#!/usr/bin/env bash
# Each program carries only its own edition's code. Reads the functions each
# program defines (nm) and fails on a name of the other edition; it also
# fails when a name of its own edition is missing, so that a program nm
# cannot read (stripped, say) does not pass unseen.
set -euo pipefail
build=${1:?build directory}
# Optionally the DOS executables' linked 32-bit parts, 0.65 then 0.62.
dos65=${2:-}
dos62=${3:-}
status=0

# Edition 0.65 alone: the region table, the firmware's dual-BIOS answer and
# what the EC needs.
only65=(queryLayout layoutUsable programByLayout saveByLayout blockCall queryDualBios setChipSelect readEcBase
        ecIndexPort ecHandshake delayUs)
# Edition 0.62 alone: its uncached reading of the Super I/O register.
only62=(readDualBiosRegisterAfresh)

functions() {
  nm -C --defined-only "$1" | sed -nE 's/^[0-9a-fA-F]+ [TtWw] vq::([A-Za-z0-9_]+)\(.*/\1/p' | sort -u
}

check() {
  local program=$1 own=$2 other=$3
  local names
  names=$(functions "$build/$program")
  local -n ownNames=$own otherNames=$other
  for name in "${ownNames[@]}"; do
    grep -qx "$name" <<<"$names" || { echo "$program: lacks $name, which belongs to it"; status=1; }
  done
  for name in "${otherNames[@]}"; do
    grep -qx "$name" <<<"$names" && { echo "$program: defines $name, which belongs to the other edition"; status=1; }
  done
  return 0
}

check velquard only65 only62
check velquard62 only62 only65
if [ -n "$dos65" ]; then
  check "$dos65" only65 only62
  check "$dos62" only62 only65
fi
exit $status
