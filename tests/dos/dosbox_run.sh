#!/bin/sh
# Runs one DOS program in DOSBox as a test runs a host program: the current
# directory is the case folder, mounted as C: and made current; the program
# and this runner's own files sit on other drives, so nothing extra appears
# in C:. The program's standard output is redirected to a file and copied to
# our standard output; its ERRORLEVEL, read back through IF ERRORLEVEL from
# 255 down, becomes our exit status. When the run itself fails (DOSBox
# missing, stuck past the timeout, no status written) we end by SIGABRT, so
# a caller never takes a broken run for an exit status.
#
# usage: dosbox_run.sh [--set NAME=VALUE]... [--input FILE] [--version "MAJOR MINOR"] [--screen FILE] PROGRAM.EXE [ARGUMENT]...
#   --input FILE  standard input from FILE of the case folder (else the console)
#   --version "MAJOR MINOR"  the DOS version that the program is told (VER SET)
#   --screen FILE the screen fills with 30 lines first, and after the run
#                 SCREEN.COM (from the program's folder) writes the text
#                 screen to the host FILE
# DOSBOX_TIMEOUT  seconds before the run counts as stuck (default 60)
set -eu

fail() {
    echo "dosbox_run: $*" >&2
    trap - EXIT
    [ -n "${scratch:-}" ] && rm -rf "$scratch"
    kill -ABRT $$
    exit 134
}

sets=""
input=""
screen=""
version=""
while [ $# -ge 2 ]; do
    case $1 in
        --set) sets="$sets$(printf '%s' "$2" | sed 's/%/%%%%/g')
" ;;
        --input) input=" <$2" ;;
        --screen) screen=$2 ;;
        --version) version=$2 ;;
        *) break ;;
    esac
    shift 2
done
[ $# -ge 1 ] || fail "usage: dosbox_run.sh [--set NAME=VALUE]... [--input FILE] PROGRAM.EXE [ARGUMENT]..."
program=$1
shift
[ -f "$program" ] || fail "no program $program"
command -v dosbox >/dev/null || fail "dosbox is not installed"

case_folder=$(pwd)
scratch=$(mktemp -d /tmp/dbx.XXXXXX) || fail "no scratch folder"
# A command that fails before the end ends the script (set -e) with its own
# status, which a caller would take for the program's: SIGABRT then too.
finished=no
trap 'rm -rf "$scratch"; [ "$finished" = yes ] || kill -ABRT $$' EXIT
# Short mount paths: DOSBox aborts on one of 239 bytes or more.
ln -s "$case_folder" "$scratch/c"
ln -s "$(cd "$(dirname "$program")" && pwd)" "$scratch/e"
mkdir "$scratch/d" "$scratch/home"
name=$(basename "$program")

{
    printf '@ECHO OFF\r\n'
    # DOSBox drops trailing blanks of a value unless something follows them;
    # an undefined variable expands to nothing and keeps them.
    printf '%s' "$sets" | while IFS= read -r assignment; do
        case $assignment in
            *' ' | *'	') printf 'SET %s%%%%DBXNONE%%%%\r\n' "$assignment" ;;
            *) printf 'SET %s\r\n' "$assignment" ;;
        esac
    done
    [ -z "$version" ] || printf 'VER SET %s\r\n' "$version"
    if [ -n "$screen" ]; then
        line=1
        while [ $line -le 30 ]; do
            printf 'ECHO line %d of text before the run\r\n' $line
            line=$((line + 1))
        done
    fi
    printf 'E:\\%s' "$name"
    for argument in "$@"; do printf ' %s' "$argument"; done
    printf '%s >D:\\OUT.TXT\r\n' "$input"
    level=255
    while [ $level -ge 0 ]; do
        printf 'IF ERRORLEVEL %d GOTO L%d\r\n' $level $level
        level=$((level - 1))
    done
    level=255
    while [ $level -ge 0 ]; do
        printf ':L%d\r\nECHO %d>D:\\RC.TXT\r\nGOTO DONE\r\n' $level $level
        level=$((level - 1))
    done
    printf ':DONE\r\n'
    [ -z "$screen" ] || printf 'E:\\SCREEN.COM >D:\\SCREEN.BIN\r\n'
    printf 'EXIT\r\n'
} >"$scratch/d/RUN.BAT"

cat >"$scratch/dosbox.conf" <<CONF
[sdl]
fullscreen=false
[cpu]
cycles=max
[mixer]
nosound=true
[autoexec]
mount c "$scratch/c"
mount d "$scratch/d"
mount e "$scratch/e"
c:
D:\\RUN.BAT
CONF

status=0
HOME=$scratch/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout "${DOSBOX_TIMEOUT:-60}" dosbox -conf "$scratch/dosbox.conf" </dev/null >"$scratch/dosbox.log" 2>&1 ||
    status=$?
[ "$status" -ne 124 ] || fail "DOSBox did not finish within ${DOSBOX_TIMEOUT:-60} s"
[ -f "$scratch/d/RC.TXT" ] || fail "no exit status came back ($(tail -n 3 "$scratch/dosbox.log"))"
if [ -n "$screen" ]; then
    [ -f "$scratch/d/SCREEN.BIN" ] || fail "no screen came back"
    cp "$scratch/d/SCREEN.BIN" "$screen"
fi
if [ -f "$scratch/d/OUT.TXT" ]; then cat "$scratch/d/OUT.TXT"; fi
exit_status=$(tr -dc 0-9 <"$scratch/d/RC.TXT")
finished=yes
exit "$exit_status"
