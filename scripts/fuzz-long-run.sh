#!/usr/bin/env bash
# The long fuzzing run: builds the libFuzzer targets with clang, as
# fuzz/run_fuzzers.sh does, runs each from the committed corpus for SECONDS,
# one after the other at low priority, and prints the executions of each
# target and their total. Fails on a finding (its input is left in
# BUILD_DIR/fuzz-artifacts) and when the total stays below MIN_EXECUTIONS.
# docs/fuzzing.md records the figures of a run.
# VELQUARD_FUZZ_TARGETS (names separated by spaces) runs only those targets.
# Usage: scripts/fuzz-long-run.sh [BUILD_DIR] [SECONDS_PER_TARGET] [MIN_EXECUTIONS]
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-300}
minimum=${3:-10000000}
source=$(cd "$(dirname "$0")/.." && pwd)
targets=(volume_walk image_scan file_bdr region_checksums acpi_tables s5_sleep_type image_accept carry_over variable_answers
         region_table variable_store board_json whole_run)
if [ -n "${VELQUARD_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$VELQUARD_FUZZ_TARGETS"
fi

CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja -DVELQUARD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 10 cmake --build "$build" --target "${targets[@]/#/fuzz_}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
total=0
printf '%-18s %14s %10s %12s\n' target executions seconds per-second
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="$build/fuzz-long-$target.log"
  status=0
  nice -n 10 "$build/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
    "$scratch" "$source/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-0}
  total=$((total + runs))
  printf '%-18s %14d %10d %12d\n' "$target" "$runs" "$seconds" $((runs / seconds))
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a fault; its input is in $artifacts" >&2
    exit 1
  fi
done
printf '%-18s %14d\n' total "$total"
if [ "$total" -lt "$minimum" ]; then
  echo "the run reached $total executions, fewer than $minimum: give the targets more seconds" >&2
  exit 1
fi
echo "fuzzing: $total executions across ${#targets[@]} targets, no finding"
