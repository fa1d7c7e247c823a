#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in BUILD_DIR and runs each for
# SECONDS, starting from the committed corpus. New inputs go to a scratch
# directory; a crash leaves its input in BUILD_DIR/fuzz-artifacts.
# Usage: fuzz/run_fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build directory}
seconds=${2:?seconds per target}
source=$(cd "$(dirname "$0")/.." && pwd)
targets=(volume_walk image_scan file_bdr region_checksums acpi_tables s5_sleep_type image_accept carry_over variable_answers
         region_table variable_store board_json whole_run)
# Targets that run the whole program for every input get a quarter of the
# time (at least 5 seconds): the bounded run must stay short.
whole_program_targets=" whole_run "

CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja -DVELQUARD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="$build/fuzz-$target.log"
  time_for_target=$seconds
  if [[ "$whole_program_targets" == *" $target "* ]]; then
    time_for_target=$((seconds / 4 > 5 ? seconds / 4 : 5))
  fi
  echo "== fuzz_$target for ${time_for_target}s"
  status=0
  "$build/fuzz_$target" -max_total_time="$time_for_target" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
    "$scratch" "$source/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target failed; its input is in $artifacts" >&2
    exit 1
  fi
done
echo "fuzzing: all targets ran clean"
