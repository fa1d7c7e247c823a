#!/usr/bin/env bash
# Runs the fault matrix's sweeps over every point of an update (the service
# going silent from each request, the heap failing from each allocation, the
# variable enumeration failing from each call), not only the sample CI
# takes, and prints the tallies that docs/fault-matrix.md records.
# Usage: scripts/fault-matrix-sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
source=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$source" -B "$build" -G Ninja >/dev/null
nice -n 10 cmake --build "$build" --target velquard_tests
VELQUARD_FAULT_SWEEP=all "$build/velquard_tests" --gtest_filter='Sweeps/FaultMatrixSweep.*:Cells/FaultMatrix.*'
