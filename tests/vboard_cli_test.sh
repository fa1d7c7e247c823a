#!/usr/bin/env bash
# vboard and the programs from the command line, as a user drives them.
set -u
bin=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/shell_checks.sh"

"$bin/vboard" init "$work/board" --preset dual-chip >/dev/null
check "init makes both chips" "16777216 16777216" "$(stat -c %s "$work/board/flash0.bin" "$work/board/flash1.bin" | tr '\n' ' ' | sed 's/ $//')"

"$bin/vboard" init "$work/board" >/dev/null 2>"$work/err"
check "init refuses an existing board" 2 $?

"$bin/vboard" init "$work/other" --preset no-such-preset >/dev/null 2>"$work/err"
check "unknown preset" 2 $?
contains "unknown preset is named" "no-such-preset" "$work/err"

for program in velquard velquard62; do
  "$bin/vboard" run "$work/board" -- "$bin/$program" >"$work/out" 2>&1
  check "$program runs through vboard" 0 $?
  check "screen.txt has 25 lines" 25 "$(wc -l <"$work/board/screen.txt")"
  contains "run.json records the outcome" '"outcome": "exit"' "$work/board/run.json"
done

"$bin/vboard" show "$work/board" >"$work/out"
check "show" 0 $?
contains "show lists the chips" "chip 1: flash1.bin" "$work/out"
contains "show reports the last run" "last run: exit" "$work/out"

"$bin/vboard" init "$work/single" >/dev/null
"$bin/vboard" image "$work/single" "$work/next.rom" >"$work/out"
check "image" 0 $?
contains "image says what it made" 'revision 2, date 2024-03-15, 3 blocks changed' "$work/out"
contains "image ships the new BIOS's variables" "the new BIOS's variables" "$work/out"
check "image is the whole flash" 16777216 "$(stat -c %s "$work/next.rom")"
"$bin/vboard" image "$work/single" "$work/other.rom" --id VQOTH001 --bios-only >/dev/null
check "BIOS-only image" 8388608 "$(stat -c %s "$work/other.rom")"
"$bin/vboard" image "$work/single" "$work/bad.rom" --date 2024-3-1 >/dev/null 2>"$work/err"
check "image refuses a malformed date" 2 $?
contains "the malformed option is named" "--date" "$work/err"

"$bin/vboard" inspect "$work/next.rom" --board "$work/single" >"$work/out"
check "inspect: the board accepts the next release" 0 $?
contains "inspect gives the programmed size" "accepts the image; an update would program the top 16777216 bytes" "$work/out"
"$bin/vboard" inspect "$work/other.rom" --board "$work/single" >"$work/out"
check "inspect: the board refuses another board's image" 1 $?
contains "inspect shows the refusal" '!!! BIOS ID Mismatch !!!' "$work/out"
check "inspect leaves the board as it was" 1 "$(cmp -s "$work/single/flash0.bin" "$work/board/flash0.bin" && echo 1)"
check "inspect runs nothing that a board keeps" 0 "$(ls "$work/single" | grep -c run.json)"

"$bin/vboard" run "$work/single" -- "$bin/velquard" "$work/next.rom" >/dev/null 2>"$work/err"
check "velquard updates and power-cycles the board" 11 $?
contains "the ending is summed up on standard error" "velquard: ended in a global reset (status 11)" "$work/err"
contains "velquard completes the update" '*** SPI Flash BIOS Update is Completed ***' "$work/single/screen.txt"
# The flash holds the new image but for the board's own data, which the
# update carries over (a few hundred bytes and the GbE region).
check "the board's flash changed" 1 "$(cmp -s "$work/single/flash0.bin" "$work/board/flash0.bin" || echo 1)"
check "the board's flash holds the new image but for the carried data" 1 \
  "$(n=$(cmp -l "$work/single/flash0.bin" "$work/next.rom" | wc -l); [ "$n" -gt 0 ] && [ "$n" -le 8192 ] && echo 1)"

# Arguments are bytes, as DOS gives them: one above 0x7F is recorded and shown, not refused.
"$bin/vboard" init "$work/bytes" >/dev/null
"$bin/vboard" run "$work/bytes" -- "$bin/velquard" $'\xff.ROM' >/dev/null 2>"$work/err"
check "a name with a byte above 0x7F ends as the program ends it" 1 $?
contains "run.json records the byte as U+00FF" $'"\xc3\xbf.ROM"' "$work/bytes/run.json"
contains "the file the program opened is logged under that name" $'"name":"\xc3\xbf.ROM"' "$work/bytes/events.jsonl"
"$bin/vboard" show "$work/bytes" >"$work/out"
contains_match "show gives the argument's bytes back" 'arguments: ".*velquard" "\\xFF.ROM"' "$work/out"

# A run whose record cannot be saved leaves none, not the last run's.
mkdir -p "$work/bytes/run.json.new/in-the-way"
"$bin/vboard" run "$work/bytes" -- "$bin/velquard" /? >/dev/null 2>"$work/err"
check "a record that cannot be saved fails the run" 2 $?
contains "the failure is named" "the run's record cannot be saved" "$work/err"
check "no earlier run.json stays beside the new screen" 0 "$(ls "$work/bytes" | grep -cx run.json)"
contains "what was written is this run's" '"/?"' "$work/bytes/events.jsonl"
rm -rf "$work/bytes/run.json.new"

echo '{"chips": [{"size": 65536}], "smiPort": "port"}' >"$work/board/board.json"
VELQUARD_BOARD="$work/board" "$bin/velquard" >/dev/null 2>"$work/err"
check "malformed board.json status" 2 $?
contains "malformed board.json names the key" "key 'smiPort'" "$work/err"

VELQUARD_BOARD="$work/missing" "$bin/velquard" >/dev/null 2>"$work/err"
check "missing board status" 2 $?

HOME="$work/home" XDG_STATE_HOME= "$bin/velquard" >/dev/null 2>&1
check "default board made on first use" 0 $?
check "default board kept" 1 "$(ls "$work/home/.local/state/velquard/board/board.json" | wc -l)"

if [ $failures -eq 0 ]; then echo "vboard command line: all checks passed"; fi
exit $((failures > 0))
