#!/usr/bin/env bash
# Cuts the power after every erase and write of an update, and after every
# write of the setup variable into the store, on the single-chip and the
# dual-BIOS board, not only the sample CI takes; prints what the flash holds
# and how a second run ends after each cut, and the shares that
# docs/power-loss.md records. Usage: scripts/power-loss-sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
source=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$source" -B "$build" -G Ninja >/dev/null
nice -n 10 cmake --build "$build" --target velquard_tests
VELQUARD_POWER_CUTS=all "$build/velquard_tests" --gtest_filter='Boards/PowerLoss.*'
