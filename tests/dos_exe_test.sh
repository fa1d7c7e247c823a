#!/usr/bin/env bash
# VELQUARD.EXE and VELQ62.EXE on a real DOS (DOSBox, headless): each with no
# arguments, /?, an unknown option and an image, one after the other in one
# batch; SCRDUMP.COM copies the text screen into a file and the batch writes
# the errorlevel after it. The screens must be the ones the Linux programs
# show on the virtual board for the same command lines (DOSBox has no flash
# service, like the board preset service-silent-probe). Every run takes all
# the XMS memory there is, so a run that did not give it back would make the
# next one refuse. A second DOSBox without XMS runs the INT 15h path, and an
# image that faults at once shows the exception line. FILECHK.EXE tries the
# backend's files on DOS, and finds its own path after the environment.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
command -v dosbox >/dev/null || { echo "dosbox is missing: run scripts/install-deps.sh --all"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drive=$work/c
mkdir -p "$drive"
cp "$build/VELQUARD.EXE" "$build/VELQ62.EXE" "$build/tests/dos/SCRDUMP.COM" "$build/tests/dos/FAULT.EXE" \
   "$build/tests/dos/FILECHK.EXE" "$drive/"
head -c 65536 /dev/zero | tr '\0' '\377' > "$drive/IMAGE.ROM"

# One case: run, then the screen and the errorlevel (0, 1, 2, 3 or "more") into NAME.TXT.
batch_case() {
  local name=$1; shift
  printf '%s\r\n' "$*" \
    "IF ERRORLEVEL 4 GOTO ${name}_4" "IF ERRORLEVEL 3 GOTO ${name}_3" "IF ERRORLEVEL 2 GOTO ${name}_2" \
    "IF ERRORLEVEL 1 GOTO ${name}_1" "SCRDUMP ${name}.TXT" "ECHO errorlevel 0 >> ${name}.TXT" "GOTO ${name}_e"
  for level in 1 2 3; do
    printf '%s\r\n' ":${name}_$level" "SCRDUMP ${name}.TXT" "ECHO errorlevel $level >> ${name}.TXT" "GOTO ${name}_e"
  done
  printf '%s\r\n' ":${name}_4" "SCRDUMP ${name}.TXT" "ECHO errorlevel more >> ${name}.TXT" ":${name}_e"
}

run_dosbox() {  # BATCH XMS
  cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=63
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
xms=$2
ems=false
umb=false
[autoexec]
mount c "$drive"
c:
call $1
exit
CONF
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$work/dosbox.conf" -noconsole \
    >"$work/dosbox.log" 2>&1 || { cat "$work/dosbox.log"; echo "dosbox failed"; exit 1; }
}

{
  printf '@ECHO OFF\r\n'
  batch_case N65 VELQUARD.EXE
  batch_case H65 VELQUARD.EXE /?
  batch_case U65 VELQUARD.EXE IMAGE.ROM /Q
  batch_case I65 VELQUARD.EXE IMAGE.ROM
  batch_case N62 VELQ62.EXE
  batch_case H62 VELQ62.EXE /?
  batch_case U62 VELQ62.EXE IMAGE.ROM /Q
  batch_case I62 VELQ62.EXE IMAGE.ROM
  batch_case F FAULT.EXE
  # A redirection is made even when its IF fails, so each level has its own label.
  printf '%s\r\n' 'FILECHK.EXE'
  for level in $(seq 40 -1 1); do printf 'IF ERRORLEVEL %d GOTO file_%d\r\n' "$level" "$level"; done
  printf '%s\r\n' 'ECHO passed > FILE.TXT' 'GOTO file_e'
  for level in $(seq 1 40); do printf ':file_%d\r\nECHO failed check %d > FILE.TXT\r\nGOTO file_e\r\n' "$level" "$level"; done
  printf ':file_e\r\n'
  printf 'ECHO the batch went on > END.TXT\r\n'
} > "$drive/XMS.BAT"
{
  printf '@ECHO OFF\r\n'
  batch_case X65 VELQUARD.EXE /?
  printf 'ECHO the batch went on > END2.TXT\r\n'
} > "$drive/NOXMS.BAT"
run_dosbox XMS.BAT true
run_dosbox NOXMS.BAT false

status=0
fail() { echo "FAIL: $*"; status=1; }

# The screen rows as the Linux host prints them: no carriage returns, no
# empty rows at the bottom.
screen_of() { tr -d '\r' < "$drive/$1.TXT" | sed '/^errorlevel /d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
level_of() { tr -d '\r' < "$drive/$1.TXT" | sed -n 's/^errorlevel \([^ ]*\) *$/\1/p'; }

boards=$work/boards
"$build/vboard" init "$boards/plain" >/dev/null
"$build/vboard" init "$boards/silent" --preset service-silent-probe >/dev/null
linux_screen() {  # BOARD PROGRAM ARGS...
  local board=$1 program=$2; shift 2
  (cd "$drive" && VELQUARD_BOARD="$boards/$board" "$build/$program" "$@" 2>/dev/null) | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' || true
}

check() {  # CASE EXPECTED-LEVEL BOARD PROGRAM ARGS...
  local name=$1 level=$2 board=$3 program=$4; shift 4
  [ -f "$drive/$name.TXT" ] || { fail "$name: no screen was saved"; return; }
  [ "$(level_of "$name")" = "$level" ] || fail "$name: errorlevel $(level_of "$name"), not $level"
  local want got
  want=$(linux_screen "$board" "$program" "$@")
  got=$(screen_of "$name")
  # Two empty screens would agree: the Linux program must have shown something.
  [ -n "$want" ] || fail "$name: the Linux program showed no screen"
  if [ "$got" != "$want" ]; then
    fail "$name: the DOS screen differs from the Linux program's"
    diff <(echo "$want") <(echo "$got") || true
  fi
}

check N65 0 plain velquard
check H65 0 plain velquard /?
check U65 1 plain velquard IMAGE.ROM /Q
check I65 1 silent velquard IMAGE.ROM
check N62 0 plain velquard62
check H62 0 plain velquard62 /?
check U62 1 plain velquard62 IMAGE.ROM /Q
check I62 1 silent velquard62 IMAGE.ROM
check X65 0 plain velquard /?
grep -q 'Invalid command' "$drive/U65.TXT" || fail "U65: no \"!!! Invalid command !!!\""
grep -q 'SPI Flash initiate failure' "$drive/I62.TXT" || fail "I62: no \"!!! SPI Flash initiate failure !!!\""

[ "$(level_of F)" = 3 ] || fail "F: errorlevel $(level_of F), not 3"
grep -Eq '^Velquard stopped: processor exception 06h \(invalid opcode\) at [0-9A-F]{8}$' <(tr -d '\r' < "$drive/F.TXT") &&
  grep -q '^(offset 00000000 in the program image)$' <(tr -d '\r' < "$drive/F.TXT") ||
  { fail "F: no exception lines"; cat "$drive/F.TXT"; }

grep -q passed "$drive/FILE.TXT" 2>/dev/null ||
  fail "FILECHK.EXE: the backend's files on DOS: $(tr -d '\r' < "$drive/FILE.TXT" 2>/dev/null || echo no result)"
[ -f "$drive/END.TXT" ] || fail "the batch did not go on after the runs"
[ -f "$drive/END2.TXT" ] || fail "the batch without XMS did not go on"
[ $status -eq 0 ] && echo "DOS executables: all cases pass"
exit $status
