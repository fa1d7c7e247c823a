#!/bin/sh
# A whole update of a 16 MiB flash with three changed 64 KiB blocks, as a user
# runs it: velquard on a default virtual board (an image from `vboard image`)
# beside flashrom writing the same image to its dummy programmer emulating a
# W25Q128FV. Wall times from one hyperfine run, then the peak resident set of
# one run of each. Every run starts from the same old flash.
#
# Usage: bench/update_vs_flashrom.sh [BUILD_DIR]   (a Release build)
set -eu
build=$(cd "${1:-build-release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/vboard" init "$work/board" >/dev/null
"$build/vboard" image "$work/board" "$work/new.rom"
cp "$work/board/flash0.bin" "$work/old.bin"
restore="cp $work/old.bin $work/board/flash0.bin && cp $work/old.bin $work/flashrom.bin"
velquard="env VELQUARD_BOARD=$work/board $build/velquard $work/new.rom /NR"
flashrom="flashrom -p dummy:emulate=W25Q128FV,image=$work/flashrom.bin -w $work/new.rom -n"

hyperfine --warmup 1 --runs 10 --prepare "$restore" --export-markdown "$work/times.md" \
    -n velquard "$velquard" -n flashrom "$flashrom" >/dev/null
cat "$work/times.md"

sh -c "$restore"
/usr/bin/time -f %M -o "$work/rss" $velquard >/dev/null 2>&1
echo "velquard peak RSS: $(($(cat "$work/rss") / 1024)) MiB"
# The flash holds new.rom but for the board's own data carried over and the
# setup variable written back into the variable store.
echo "velquard's flash differs from new.rom in $(cmp -l "$work/board/flash0.bin" "$work/new.rom" | wc -l) bytes (carried data, setup variable)"
sh -c "$restore"
/usr/bin/time -f %M -o "$work/rss" $flashrom >/dev/null 2>&1
echo "flashrom peak RSS: $(($(cat "$work/rss") / 1024)) MiB"
if cmp -s "$work/flashrom.bin" "$work/new.rom"; then echo "flashrom left new.rom in its emulated chip"; fi
