#!/usr/bin/env bash
# What guards a board and the user's files: one run at a time on a board,
# only regular files below 4 GiB read as images, no temporary file left when
# the disk is full, and no image written that the board's release could not be.
set -u
bin=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
holders=()
trap 'for h in "${holders[@]}"; do kill "$h" 2>/dev/null; done; rm -rf "$work"' EXIT
. "$(dirname "$0")/shell_checks.sh"
same_flash() {  # same_flash DESCRIPTION BOARD: the board's flash is as saved in $work/flash-before
  cmp -s "$work/flash-before" "$2/flash0.bin" || { echo "FAIL: $1: the flash changed"; failures=$((failures + 1)); }
}
hold() {  # hold DIR: another process holds DIR's lock until it is killed; its id is $holder
  # One process: the subshell takes the lock and becomes the sleep that holds it.
  ( exec 9>>"$1/board.lock"; flock 9; exec sleep 600 ) >/dev/null 2>&1 &
  holder=$!
  holders+=("$holder")
  for _ in $(seq 100); do flock -n "$1/board.lock" true || return 0; sleep 0.05; done
  echo "FAIL: the other process never took the lock"; failures=$((failures + 1))
}

"$bin/vboard" init "$work/board" >/dev/null
"$bin/vboard" image "$work/board" "$work/next.rom" >/dev/null
cp "$work/board/flash0.bin" "$work/flash-before"

# ---- a board in use: the second run is refused at once, naming the board
hold "$work/board"
board_holder=$holder
VELQUARD_BOARD="$work/board" timeout 20 "$bin/velquard" "$work/next.rom" /NR >"$work/out" 2>"$work/err"
check "a run on a busy board: status" 2 $?
one_line "a run on a busy board" "velquard: $work/board: the board is in use by another run" "$work/err"
check "a run on a busy board shows no screen" 0 "$(wc -c <"$work/out")"
same_flash "a run on a busy board" "$work/board"
timeout 20 "$bin/vboard" run "$work/board" -- "$bin/velquard62" "$work/next.rom" /NR >/dev/null 2>"$work/err"
check "velquard62 through vboard run on a busy board: status" 2 $?
mkdir "$work/fresh"
hold "$work/fresh"
timeout 20 "$bin/vboard" init "$work/fresh" >/dev/null 2>"$work/err"
check "init of a busy directory: status" 2 $?
one_line "init of a busy directory" "vboard: $work/fresh: the board is in use by another run" "$work/err"
check "init of a busy directory writes no board" "" "$(ls "$work/fresh" | grep -v board.lock)"
kill "$holder"
# The holder dies without a word (as a crashed run would): the system drops
# its lock, and the next run goes ahead.
kill -9 "$board_holder"; wait "$board_holder" 2>/dev/null
VELQUARD_BOARD="$work/board" "$bin/velquard" "$work/next.rom" /NR >/dev/null 2>"$work/err"
check "after the holder died the run goes ahead" 0 $?
cmp -s "$work/flash-before" "$work/board/flash0.bin" && { echo "FAIL: the run after the holder died did not program"; failures=$((failures + 1)); }

# ---- what the program cannot open as an image: refused as a failed open, at once
"$bin/vboard" init "$work/files" >/dev/null
cp "$work/files/flash0.bin" "$work/flash-before"
mkdir "$work/somedir"
mkfifo "$work/fifo"
truncate -s 4294967296 "$work/4gib.rom"
truncate -s $((4294967296 + 16777216)) "$work/4gib16mib.rom"
while IFS='|' read -r description file reason; do
  VELQUARD_BOARD="$work/files" timeout 20 "$bin/velquard" "$file" >"$work/out" 2>"$work/err"
  check "$description: status" 1 $?
  one_line "$description" "velquard: exit code 1: cannot open $file: $reason; the screen ends \"!!! Not able to Read BIOS File Successfully !!!\" (status 1)" "$work/err"
  same_flash "$description" "$work/files"
done <<EOF
a directory|$work/somedir|a directory, not a file
a FIFO without a writer|$work/fifo|not a regular file (a FIFO, socket or device)
a character device|/dev/zero|not a regular file (a FIFO, socket or device)
a file of 4 GiB|$work/4gib.rom|4 GiB or more, larger than a DOS file can be
a file of 4 GiB and 16 MiB|$work/4gib16mib.rom|4 GiB or more, larger than a DOS file can be
EOF

# ---- a full disk under the board: the flash stays, no temporary file is left
( trap '' XFSZ; ulimit -f 8192; VELQUARD_BOARD="$work/board" "$bin/velquard" "$work/next.rom" /NR >/dev/null 2>"$work/err" )
check "a full disk: status" 2 $?
grep -qF "flash0.bin: cannot be written" "$work/err" ||
  { echo "FAIL: a full disk is not named:"; cat "$work/err"; failures=$((failures + 1)); }
check "a full disk leaves no temporary file" "" "$(cd "$work/board" && ls -- *.new 2>/dev/null)"

# ---- vboard image: a size that would cut the descriptor record off is refused, nothing written
for size in 0x10000 0x80000 0xFFD00; do
  "$bin/vboard" image "$work/files" "$work/cut.rom" --size "$size" >"$work/out" 2>"$work/err"
  check "--size $size: status" 2 $?
  one_line "--size $size" "would not hold the board's descriptor record" "$work/err"
  check "--size $size writes nothing" no "$([ -e "$work/cut.rom" ] && echo yes || echo no)"
done
"$bin/vboard" image "$work/files" "$work/cut.rom" --size 0x100000 >/dev/null
check "--size 1 MiB: status" 0 $?

[ "$failures" = 0 ] && echo "all board guard checks passed"
exit $((failures > 0))
