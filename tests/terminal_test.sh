#!/usr/bin/env bash
# velquard at a person's terminal, driven through tmux (a real terminal
# emulator): the live frame fits, the whole final screen stays in sight, no
# colour under NO_COLOR; and in a pipe no control byte from the screen.
set -u
bin=${1:?build directory}
work=$(mktemp -d)
socket="velquard-test-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/shell_checks.sh"
# Bytes a terminal would obey: C0 controls but newline, DEL, and 0x80 and above.
control_bytes() { LC_ALL=C tr -d '\n\040-\176' <"$1" | wc -c; }

"$bin/vboard" init "$work/board" >/dev/null
"$bin/vboard" image "$work/board" "$work/next.rom" >/dev/null
cp "$work/board/flash0.bin" "$work/board/flash0.bin.orig"

# A file name that would set the window title and clear the screen: the
# screen shows it, and no output may carry its control bytes on.
name=$(printf '%s/\033]0;owned\007\033[2J.rom' "$work")
cp "$work/next.rom" "$name"
VELQUARD_BOARD="$work/board" "$bin/velquard" "$name" /NR >"$work/out" 2>"$work/err"
check "the update from a file of that name" 0 $?
check "no control byte on standard output" 0 "$(control_bytes "$work/out")"
check "no control byte in screen.txt" 0 "$(control_bytes "$work/board/screen.txt")"
contains "the name is shown with spaces for its control bytes" " ]0;owned  [2J.rom" "$work/out"
rm "$name"
# The summary line names a missing file with the system's reason, its bytes escaped.
VELQUARD_BOARD="$work/board" "$bin/velquard" "$name" >"$work/out" 2>"$work/err"
check "a missing file ends the run" 1 $?
check "no control byte in the summary line" 0 "$(control_bytes "$work/err")"
contains "the summary names the file and the reason" 'cannot open '"$work"'/\x1B]0;owned\x07\x1B[2J.rom: No such file or directory' "$work/err"

if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: the terminal cases are skipped"
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi

# run_in_terminal NAME COLUMNS ROWS ENV...: updates the board in a terminal of
# that size and leaves what the terminal shows, scrollback included, in
# $work/NAME.txt (and with its colours in $work/NAME.ansi).
run_in_terminal() {
  local name=$1 columns=$2 rows=$3
  shift 3
  cp "$work/board/flash0.bin.orig" "$work/board/flash0.bin"
  rm -f "$work/$name.status"
  tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" \
    "env $* VELQUARD_BOARD='$work/board' '$bin/velquard' '$work/next.rom' /NR; echo \$? >'$work/$name.status'; sleep 600"
  for _ in $(seq 600); do
    [ -s "$work/$name.status" ] && break
    sleep 0.1
  done
  tmux -L "$socket" capture-pane -p -t "$name" -S - -E - >"$work/$name.txt"
  tmux -L "$socket" capture-pane -p -e -t "$name" -S - -E - >"$work/$name.ansi"
  tmux -L "$socket" kill-session -t "$name"
  check "$name: the update finishes" 0 "$(cat "$work/$name.status" 2>/dev/null)"
}
for size in 80x25 60x20; do
  run_in_terminal "t$size" "${size%x*}" "${size#*x}" TERM=tmux-256color
  out="$work/t$size.txt"
  # The frame was drawn on the alternate screen: what stays is the final
  # screen once, its first row and its last message both in sight.
  check "$size: the title is shown once" 1 "$(grep -c 'Update Utility' "$out")"
  check "$size: the completion is shown once" 1 "$(grep -cF '*** SPI Flash BIOS Update is Completed ***' "$out")"
  check "$size: no run of blank lines is left" 0 "$(grep -c '^ *$' <(sed '/[^ ]/,$!d' "$out" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'))"
  contains "$size: colours reach the terminal" $'\033[' "$work/t$size.ansi"
done

run_in_terminal plain 80 25 TERM=tmux-256color NO_COLOR=1
check "NO_COLOR: no colour reaches the terminal" 0 "$(grep -c $'\033\\[[0-9;]*[1-9][0-9]*m' "$work/plain.ansi")"
contains "NO_COLOR: the final screen is there" '*** SPI Flash BIOS Update is Completed ***' "$work/plain.txt"

run_in_terminal dumb 80 25 TERM=dumb
contains "TERM=dumb: the final screen is there" '*** SPI Flash BIOS Update is Completed ***' "$work/dumb.txt"
check "TERM=dumb: no colour" 0 "$(grep -c $'\033\\[[0-9;]*[1-9][0-9]*m' "$work/dumb.ansi")"

[ "$failures" -eq 0 ]
