#!/usr/bin/env bash
# The edges a person meets at the command line: help and version, a
# misspelt option, values that pass their stated range, init into a folder
# in use, inspect on bytes without volumes, show, the default board.
set -u
bin=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/shell_checks.sh"
export HOME="$work/home" XDG_STATE_HOME=
unset VELQUARD_BOARD

# Help carries the program's name; "help" is a command.
"$bin/vboard" --help >"$work/out"
contains "vboard --help names vboard" "Usage: vboard [OPTIONS] SUBCOMMAND" "$work/out"
"$bin/vboard" help >"$work/help" 2>&1
check "vboard help" 0 $?
check "vboard help is vboard --help" "$(cat "$work/out")" "$(cat "$work/help")"
"$bin/vboard" help init >"$work/out" 2>&1
check "vboard help init" 0 $?
contains "a command's help names vboard and the command" "Usage: vboard init [OPTIONS] DIR" "$work/out"

# velquard answers --help and --version alone, before any board is made.
for option in --help --version; do
  "$bin/velquard" "$option" >"$work/out" 2>"$work/err"
  check "velquard $option" 0 $?
  check "velquard $option makes no board" no "$([ -e "$HOME/.local/state/velquard" ] && echo yes || echo no)"
  check "velquard $option says nothing on standard error" "" "$(cat "$work/err")"
done
contains "velquard --help shows the command line" "Usage: velquard [Input or Output File Name] [Command].." <("$bin/velquard" --help)
contains "velquard --version names the edition" "v0.65" <("$bin/velquard" --version)
contains "velquard62 --version names its edition" "v0.62" <("$bin/velquard62" --version)

# The default board is made once, and said once.
"$bin/velquard" >/dev/null 2>"$work/err"
contains "the default board is announced" "the default virtual board was made in $HOME/.local/state/velquard/board" "$work/err"
"$bin/velquard" >/dev/null 2>"$work/err"
lacks "only the first time" "was made" "$work/err"

board="$HOME/.local/state/velquard/board"
# A misspelt option gets the option it is nearest to.
"$bin/vboard" image "$board" "$work/x.rom" --revison 3 >/dev/null 2>"$work/err"
check "a misspelt option" 2 $?
contains "the suggestion" "(did you mean '--revision'?)" "$work/err"
"$bin/vboard" inspect "$work/x.rom" --jsn >/dev/null 2>"$work/err"
contains "a suggestion among the command's own options" "(did you mean '--json'?)" "$work/err"

# Values inside their stated range are taken; those outside are refused, naming the real bound.
while read -r date expected; do
  "$bin/vboard" image "$board" "$work/d.rom" --date "$date" >/dev/null 2>"$work/err"
  check "--date $date" "$expected" $?
done <<'DATES'
2024-13-45 2
2023-02-29 2
2024-04-31 2
2024-02-29 0
DATES
"$bin/vboard" image "$board" "$work/c.rom" --changed-blocks 64 >/dev/null 2>"$work/err"
check "--changed-blocks beyond the board's blocks" 2 $?
contains "the real bound is stated" "--changed-blocks: at most " "$work/err"
lacks "no range that is then refused" "0 to 64" "$work/err"
check "nothing is written" no "$([ -e "$work/c.rom" ] && echo yes || echo no)"

# init wants a new or empty folder.
mkdir "$work/used" && echo notes >"$work/used/notes.txt"
"$bin/vboard" init "$work/used" >/dev/null 2>"$work/err"
check "init into a folder in use" 2 $?
contains "init says why" "is not empty; name a new or empty directory for the board" "$work/err"
check "init writes nothing there" "notes.txt" "$(ls "$work/used")"
mkdir "$work/empty"
"$bin/vboard" init "$work/empty" >/dev/null 2>&1
check "init into an empty folder" 0 $?

# inspect on bytes without volumes says there are none.
head -c 65536 /dev/zero | tr '\0' '\132' >"$work/noise.bin"
"$bin/vboard" inspect "$work/noise.bin" >"$work/out" 2>&1
contains "no volumes: said so" "all volumes: there are none to check" "$work/out"
lacks "no volumes: not ok" "all volumes: ok" "$work/out"

# show leaves out the empty rows; --json is one object with the run.
"$bin/vboard" show "$board" >"$work/out"
check "show ends at the screen's last message" 1 "$(tail -n 1 "$work/out" | grep -c '[^ ]')"
"$bin/vboard" show "$board" --json >"$work/out"
check "show --json" 0 $?
check "show --json is one object" "{}" "$(head -c 1 "$work/out")$(tail -c 2 "$work/out" | head -c 1)"
contains "show --json carries the run" '"outcome": "exit"' "$work/out"
contains "show --json carries the screen" '"   TESSARIN SPI Flash BIOS Update Utility v0.65",' "$work/out"

# An interrupted run, as show tells it.
cat >"$board/run.json" <<'RUN'
{"outcome": "interrupted", "virtualTimeNs": 5000000, "arguments": ["velquard", "new.rom"],
 "stoppedAt": {"lastEvent": {"kind": "port-read", "port": "0x00B2"},
               "lastFlashRequest": {"kind": "flash-request", "request": "write", "address": "0xFF880000"}}}
RUN
"$bin/vboard" show "$board" >"$work/out"
contains "show tells an interrupted run" "last run: interrupted" "$work/out"
contains "show says the flash was kept" "interrupted (Ctrl-C) as by a power cut: the flash is kept as the run left it" "$work/out"
contains "show says where it stopped" 'last flash request: flash-request {"address":"0xFF880000","request":"write"}' "$work/out"

[ "$failures" -eq 0 ]
