#!/usr/bin/env bash
# What a new user meets first: vboard's mistakes and defaults, inspect on
# files that are no images, the one-line endings of a run, and the presets.
set -u
bin=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/shell_checks.sh"

# ---- vboard's own mistakes: one line on standard error, status 2
while IFS='|' read -r description arguments needle; do
  # shellcheck disable=SC2086
  "$bin/vboard" $arguments >"$work/out" 2>"$work/err"
  check "$description: status" 2 $?
  one_line "$description" "$needle" "$work/err"
  check "$description: nothing on standard output" 0 "$(wc -c <"$work/out")"
done <<'EOF'
unknown command|frobnicate|vboard: no command named 'frobnicate' (the commands: init, presets, show
unknown option|--colour presets|vboard: The following argument was not expected: --colour
no command|--board x|(see 'vboard --help')
bad option of a command|presets --all|vboard: The following argument was not expected: --all
missing argument|image|vboard: BOARD is required
EOF
touch "$work/THEFILE" 2>/dev/null
(cd "$work" && "$bin/vboard" init THEFILE >out 2>err)
check "init onto a file: status" 2 $?
one_line "init onto a file" "THEFILE: is a file, not a directory; name a new or empty directory for the board" "$work/err"

"$bin/vboard" --version >"$work/out" 2>&1
check "--version: status" 0 $?
one_line "--version" "vboard 1.0" "$work/out"

# ---- show and run without DIR: the board the programs use
export HOME="$work/home" XDG_STATE_HOME=
unset VELQUARD_BOARD
default="$work/home/.local/state/velquard/board"
"$bin/vboard" show >"$work/out" 2>"$work/made"
check "show without DIR: status" 0 $?
one_line "the default board is made with a word" "the default virtual board was made in $default" "$work/made"
check "show without DIR names the default board" "board $default (preset default)" "$(head -1 "$work/out")"
"$bin/vboard" run -- "$bin/velquard" "$work/no-such.rom" >"$work/out" 2>"$work/err"
check "run without DIR: the program's status" 1 $?
grep -q '"outcome": "exit"' "$default/run.json" || { echo "FAIL: run without DIR did not run on the default board"; failures=$((failures + 1)); }

# ---- after a run: the screen without its empty bottom rows, and one line of outcome
check "a screen in a file ends at its last message" "   !!! Not able to Read BIOS File Successfully !!!" "$(tail -1 "$work/out")"
check "screen.txt keeps all 25 rows" 25 "$(wc -l <"$default/screen.txt")"
one_line "exit code 1 is summed up, with the file and why" "velquard: exit code 1: cannot open $work/no-such.rom: No such file or directory; the screen ends \"!!! Not able to Read BIOS File Successfully !!!\" (status 1)" "$work/err"
"$bin/velquard" "$work/x.rom" /S >"$work/out" 2>"$work/err"
check "a save ends with exit code 0" 0 $?
check "exit code 0 adds nothing" 0 "$(wc -c <"$work/err")"
"$bin/vboard" image "$default" "$work/next.rom" >/dev/null
while IFS='|' read -r preset status summary; do
  "$bin/vboard" init "$work/end-$preset" --preset "$preset" >/dev/null
  "$bin/vboard" run "$work/end-$preset" -- "$bin/velquard" "$work/next.rom" >/dev/null 2>"$work/err"
  check "$preset: status" "$status" $?
  one_line "$preset: the ending in one line" "velquard: $summary" "$work/err"
done <<'EOF'
default|11|ended in a global reset (status 11)
no-pmc|10|ended in a reset (status 10)
EOF
"$bin/vboard" run "$work/end-default" -- "$bin/velquard" "$work/next.rom" /NR /R >/dev/null 2>"$work/err"
one_line "/R: a plain reset" "velquard: ended in a reset (status 10)" "$work/err"

# ---- board.json mistakes, as the programs report them
sed 's/"flashService"/"flashServce"/' "$work/end-default/board.json" >"$work/end-default/board.json.new"
mv "$work/end-default/board.json.new" "$work/end-default/board.json"
VELQUARD_BOARD="$work/end-default" "$bin/velquard" >/dev/null 2>"$work/err"
check "a misspelt key: status" 2 $?
one_line "a misspelt key" "board.json: key 'flashServce': unknown; did you mean 'flashService'?" "$work/err"
printf '{\n  "chips": [\n    {"size": 65536,}\n  ]\n}\n' >"$work/end-default/board.json"
"$bin/vboard" show "$work/end-default" >/dev/null 2>"$work/err"
check "broken JSON: status" 2 $?
one_line "broken JSON" "board.json: not valid JSON at line 3, column 20 (at '}')" "$work/err"

# ---- inspect on what is no image: one line naming the file, status 2
mkdir "$work/dir.rom"
: >"$work/empty.rom"
mkfifo "$work/fifo.rom"
truncate -s 4294967297 "$work/huge.rom"
truncate -s 4294967296 "$work/4gib.rom"
while IFS='|' read -r description file needle; do
  timeout 10 "$bin/vboard" inspect "$work/$file" >"$work/out" 2>"$work/err"
  check "$description: status" 2 $?
  one_line "$description" "vboard: $work/$file: $needle" "$work/err"
done <<'EOF'
a missing file|missing.rom|no such file
a directory|dir.rom|is a directory, not an image file
an empty file|empty.rom|is empty
a FIFO, without waiting for a writer|fifo.rom|is a FIFO, not an image file
a file above 4 GiB, not read|huge.rom|holds 4294967297 bytes: an image holds less than 4 GiB
a file of exactly 4 GiB, not read|4gib.rom|holds 4294967296 bytes: an image holds less than 4 GiB
EOF
cp "$work/next.rom" "$work/locked.rom"
chmod 000 "$work/locked.rom"
if [ "$(id -u)" != 0 ]; then
  "$bin/vboard" inspect "$work/locked.rom" >"$work/out" 2>"$work/err"
  check "an unreadable file: status" 2 $?
  one_line "an unreadable file" "locked.rom: cannot be read: permission denied" "$work/err"
elif setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$bin/vboard" 2>/dev/null; then
  # root reads any file: ask as an ordinary user instead.
  chmod 711 "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$bin/vboard" inspect "$work/locked.rom" >"$work/out" 2>"$work/err"
  check "an unreadable file: status" 2 $?
  one_line "an unreadable file" "locked.rom: cannot be read: permission denied" "$work/err"
  chmod 700 "$work"
else
  echo "skipped: an unreadable file (running as root without another user who can run vboard)"
fi

# ---- inspect names the failing volume and file, and ends with the verdict
"$bin/vboard" inspect "$work/next.rom" >"$work/out"
check "a good image: status" 0 $?
check "a good image: the verdict" "verdict: the utility accepts this image's volumes and descriptor record" "$(tail -1 "$work/out")"
"$bin/vboard" inspect "$work/next.rom" --board "$work/end-no-pmc" >"$work/out"
check "a board's verdict" "verdict: board $work/end-no-pmc accepts this image" "$(tail -1 "$work/out")"
cp "$work/next.rom" "$work/bad.rom"
# One byte inside the first file of the volume at 0x880000, past its header.
printf '\x5a' | dd of="$work/bad.rom" bs=1 seek=$((0x880100)) conv=notrunc status=none
"$bin/vboard" inspect "$work/bad.rom" >"$work/out"
check "a damaged image: status" 1 $?
failing="the firmware volume at 0x00880000 fails: file 83C3CF87-3EDA-477F-84FE-7A7E15994B6B at 0x00880048 fails its data checksum"
check "a damaged image: the verdict names volume and file" "verdict: the utility refuses this image: $failing" "$(tail -1 "$work/out")"
grep -q '^    file 83C3CF87-3EDA-477F-84FE-7A7E15994B6B at 00880048: fails its data checksum$' "$work/out" ||
  { echo "FAIL: the volume list names the failing file"; failures=$((failures + 1)); }
"$bin/vboard" inspect "$work/bad.rom" --json >"$work/json"
check "--json: status" 1 $?
check "--json: the same verdict" "False|the utility refuses this image: $failing|8912968|fails its data checksum" \
  "$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); f=[v["failingFile"] for v in r["volumes"] if "failingFile" in v][0]
print(r["accepted"], r["verdict"], f["offset"], f["why"], sep="|")' "$work/json")"
"$bin/vboard" inspect "$work/next.rom" --board "$work/end-no-pmc" --json >"$work/json"
check "--json with a board" "True|board $work/end-no-pmc accepts this image|True|VQDEF001" \
  "$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))
print(r["accepted"], r["verdict"], r["board"]["accepted"], r["descriptorRecord"]["biosId"], sep="|")' "$work/json")"
"$bin/vboard" image "$default" "$work/old.rom" --revision 0 >/dev/null
"$bin/vboard" inspect "$work/old.rom" --board "$default" >"$work/out"
check "a board's refusal: status" 1 $?
check "a board's refusal in the verdict" "verdict: board $default refuses this image: The current BIOS image is outdated. Ask your vendor or visit Tessarin Website(https://tessarin.example.com) for an updated one!" \
  "$(tail -1 "$work/out")"
"$bin/vboard" inspect "$work/empty.rom" --json >"$work/json" 2>/dev/null
check "--json on no image" "$work/empty.rom: is empty: an image holds at least one firmware volume" \
  "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["error"])' "$work/json")"

# ---- presets: a line each, and each shows on the update what sets it apart
"$bin/vboard" presets >"$work/presets"
check "presets: one line each, name and what it shows" 0 "$(grep -cv $'^[a-z0-9-]*\t.*: ' "$work/presets")"
# What a run shows: its screen and its run.json.
outcome() {  # outcome BOARD
  cat "$1/screen.txt"
  python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True))' "$1/run.json"
}
# Every preset shows what sets it apart on the screen or in run.json.
same_as_default=""
# Edition 0.65 asks the firmware how the board switches chips before it
# touches the Super I/O, so the board without one shows on velquard62's
# update, which reads the Super I/O register itself.
program_for() { if [ "$1" = no-super-io ]; then echo velquard62; else echo velquard; fi; }
# Each gets the next release made from its own flash, where that can be made.
for preset in $(cut -f1 "$work/presets") default@velquard62; do
  board=${preset%@*}
  program=$(program_for "$board")
  [ "$preset" != "$board" ] && program=${preset#*@}
  "$bin/vboard" init "$work/p-$preset" --preset "$board" >/dev/null
  image="$work/p-$preset/update.rom"
  if ! "$bin/vboard" image "$work/p-$preset" "$image" >/dev/null 2>&1; then
    cp "$work/next.rom" "$image"
    # The line must say which release shows what it says.
    grep -q "^$board"$'\t'".*with the default board's release" "$work/presets" ||
      { echo "FAIL: preset $board has no release of its own, and its line does not say which one it was tried with"; failures=$((failures + 1)); }
  fi
  # The same name on every board, so that the screens differ only in what the board did.
  (cd "$work/p-$preset" && "$bin/vboard" run . -- "$bin/$program" update.rom >/dev/null 2>&1)
  outcome "$work/p-$preset" >"$work/outcome-$preset"
done
for preset in $(cut -f1 "$work/presets"); do
  [ "$preset" = default ] && continue
  reference=default
  [ "$(program_for "$preset")" = velquard62 ] && reference=default@velquard62
  if cmp -s "$work/outcome-$reference" "$work/outcome-$preset"; then shown=same; else shown=different; fi
  case " $same_as_default " in
    *" $preset "*) check "preset $preset ends as the default board does" same $shown
                   [ $shown = same ] || diff "$work/outcome-$reference" "$work/outcome-$preset" ;;
    *) check "preset $preset shows a difference from the default board" different $shown ;;
  esac
done

if [ $failures -eq 0 ]; then echo "vboard edges: all checks passed"; fi
exit $((failures > 0))
