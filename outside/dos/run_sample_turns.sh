#!/bin/sh
# Runs the sample turns of scripts/cycle.sh (tape sets WEEKLY, CHAINED,
# BLANK, WEEKLY from the same start files) twice: inside DOSBox with the DOS
# executables, TURN.BAT and TAPE.COM, and on Linux with driver.sh; then
# compares the two folders byte for byte. TDIRECT.WRK is left out: after a
# turn it holds the command interpreter's COPY messages, which are not the
# programs' bytes. Exit status 0 when every other file is the same.
# KEEP=1 keeps the folders.
#
# DOS_BIN      CATNEXT.EXE, VOLSCAN.EXE, VOLSTEP.EXE, run from there as E:
#              (default: build-dos/bin; an unpacked DOS package's BIN works too)
# TAPE_COM     the tape program's stand-in (default: $DOS_BIN/TAPE.COM)
# CATALOG_BIN  OUTSIDE_BIN as for driver.sh (default: build/bin, build/outside/bin)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
DOS_BIN=${DOS_BIN:-$top/build-dos/bin}
TAPE_COM=${TAPE_COM:-$DOS_BIN/TAPE.COM}
export CATALOG_BIN="${CATALOG_BIN:-$top/build/bin}"
export OUTSIDE_BIN="${OUTSIDE_BIN:-$top/build/outside/bin}"
sets="WEEKLY CHAINED BLANK WEEKLY"
for p in "$DOS_BIN/CATNEXT.EXE" "$DOS_BIN/VOLSCAN.EXE" "$DOS_BIN/VOLSTEP.EXE" "$TAPE_COM" \
         "$CATALOG_BIN/CATNEXT" "$OUTSIDE_BIN/batchrun" "$OUTSIDE_BIN/TAPE"; do
    [ -f "$p" ] || { echo "missing $p: run scripts/build-dos.sh and scripts/cycle.sh first" >&2; exit 1; }
done
command -v dosbox >/dev/null || { echo "dosbox is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/turns.XXXXXX) || exit 1
if [ "${KEEP:-}" = 1 ]; then echo "folders: $work/dos $work/linux (kept)"; else trap 'rm -rf "$work"' EXIT; fi
mkdir "$work/start" "$work/tools" "$work/home"

# Archives 0, 1 and 3 exist (2 was lost): the next one is 4.
printf 'Tape directory as first set up\r\n' >"$work/start/TDIR0.TXT"
printf 'Archived directory 1\r\n' >"$work/start/TDIR1.TXT"
printf 'Archived directory 3\r\n' >"$work/start/TDIR3.TXT"
printf 'Directory of the last tape\r\n' >"$work/start/TAPEDIR.TXT"
cp -R "$work/start" "$work/dos"
cp -R "$work/start" "$work/linux"

# Linux: driver.sh with the volume work that TURN.BAT does.
(
    cd "$work/linux" || exit 1
    export VOLUME_WORK='printf "Volume catalogued in set %s:\r\n" "$SET" >>TAPEDIR.TXT; cat N.TXT >>TAPEDIR.TXT'
    for SET in $sets; do
        export SET
        printf '%s\r\n' "$SET" >ENTER.TXT
        sh "$top/outside/driver.sh" >/dev/null 2>&1 || echo "linux turn $SET stopped with status $?"
    done
)

# DOS: one DOSBox session runs the turns; C: is the work folder, D: the
# tools, E: the programs' folder.
cp "$TAPE_COM" "$work/tools/TAPE.COM"
cp "$here/TURN.BAT" "$work/tools/"
{
    printf '@ECHO OFF\r\n'
    for SET in $sets; do printf 'CALL TURN %s\r\n' "$SET"; done
    printf 'EXIT\r\n'
} >"$work/tools/SAMPLES.BAT"
cat >"$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
[cpu]
cycles=max
[mixer]
nosound=true
[autoexec]
mount c "$work/dos"
mount d "$work/tools"
mount e "$DOS_BIN"
PATH Z:\\;D:\\;E:\\
c:
D:\\SAMPLES.BAT
CONF
status=0
HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 dosbox -conf "$work/dosbox.conf" </dev/null >"$work/dosbox.log" 2>&1 || status=$?
[ "$status" -ne 124 ] || { echo "DOSBox did not finish within 120 s" >&2; exit 1; }

rm -f "$work/dos/TDIRECT.WRK" "$work/linux/TDIRECT.WRK"
echo "files after the turns: $(cd "$work/dos" && echo *)"
if diff -r "$work/dos" "$work/linux" >"$work/diff.txt"; then
    echo "DOSBox and Linux left the same files, byte for byte"
else
    cat "$work/diff.txt"
    exit 1
fi
