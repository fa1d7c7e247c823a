#!/usr/bin/env bash
# Runs the sweep over pairs of faults at every later request of an update
# (a block that fails to erase or program, then the flash service silent,
# or a read answered wrongly, from each request after it), not only the
# sample CI takes, and prints the tallies that docs/fault-matrix.md records.
# Usage: scripts/fault-pairs-sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
source=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$source" -B "$build" -G Ninja >/dev/null
nice -n 10 cmake --build "$build" --target velquard_tests
VELQUARD_FAULT_SWEEP=all nice -n 10 "$build/velquard_tests" --gtest_filter='Pairs/FaultPairs.*'
