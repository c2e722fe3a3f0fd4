#!/bin/sh
# Runs the batch CATNEXT writes (k = 13) in DOSBox, with TAPEDIR.TXT present
# or missing, and judges the files it leaves: DOSBox exits 0 whatever the
# batch did. Uses the real CATNEXT to write the batch when it is built.
# usage: dos_test.sh tapedir_present|tapedir_missing   (exit 77: no dosbox/nasm)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in tapedir_present | tapedir_missing) ;; *) echo "usage: dos_test.sh tapedir_present|tapedir_missing"; exit 2 ;; esac
for tool in dosbox nasm; do
    command -v $tool >/dev/null || { echo "SKIP: $tool not installed (Debian packages: dosbox nasm)"; exit 77; }
done

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
# shown FILE: its bytes on one line, CR and LF spelled out; "absent" for none.
shown() { if [ -f "$1" ]; then printf "'%s'" "$(perl -0777 -pe 's/\r/\\r/g; s/\n/\\n/g' "$1")"; else echo absent; fi; }
# same FILE EXPECTED_FILE
same() { cmp -s "$1" "$2" || fail "${1##*/}: expected $(shown "$2"), got $(shown "$1")"; }
t=$(mktemp -d) || exit 1
trap 'rm -rf "$t"' EXIT
c=$t/c
mkdir "$c" "$t/prep" || exit 1

nasm -f bin -o "$c/TAPE.COM" "$here/dos/tape.asm" || exit 1

printf '@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR13.TXT >TDIRECT.WRK\r\n:SPIRIT\r\nECHO Initializing Files ...\r\nIF EXIST TAPEDIR.TXT GOTO ANVIL\r\nCOPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n:ANVIL\r\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n' >"$t/expected.bat"
catnext=${CATALOG_BIN:-}/CATNEXT
if [ -n "${CATALOG_BIN:-}" ] && [ -x "$catnext" ]; then
    (cd "$t/prep" && : >TDIR0.TXT && : >TDIR5.TXT && : >TDIR12.TXT &&
        sh "$here/dirlist.sh" >TDIRECT.WRK && "$catnext" >/dev/null) || fail "CATNEXT failed"
    same "$t/prep/CATNEXT2.BAT" "$t/expected.bat"
    cp "$t/prep/CATNEXT2.BAT" "$c/CATNEXT2.BAT"
    echo "batch written by $catnext"
else
    cp "$t/expected.bat" "$c/CATNEXT2.BAT"
fi

printf 'CALL CATNEXT2.BAT\r\nEXIT\r\n' >"$c/RUN.BAT"
printf 'WEEKLY\r\nsecond answer\r\n' >"$c/ENTER.TXT"
printf 'Directory as first set up\r\n' >"$c/TDIR0.TXT"
[ "$1" = tapedir_present ] && printf 'Directory of the last tape\r\n' >"$c/TAPEDIR.TXT"
cp -R "$c" "$t/before"

cat >"$t/dosbox.conf" <<CONF
[sdl]
fullscreen=false
[mixer]
nosound=true
[autoexec]
mount c "$c"
c:
RUN.BAT
exit
CONF
status=0
HOME=$t SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 60 dosbox -conf "$t/dosbox.conf" </dev/null >"$t/dosbox.log" 2>&1 || status=$?
[ "$status" -ne 124 ] || fail "DOSBox did not finish within 60 s"

[ -f "$c/N.TXT" ] || fail "no N.TXT: the batch did not reach TAPE ($(tail -n 3 "$t/dosbox.log"))"
# TAPE.COM writes the same listing as the host stand-in for the set named in ENTER.TXT.
if [ -x "${OUTSIDE_BIN:-}/TAPE" ]; then
    TAPE_SETS="$here/samples" "$OUTSIDE_BIN/TAPE" SEARCH /V= <"$c/ENTER.TXT" >"$t/expected.lst" ||
        fail "the host's TAPE failed on ENTER.TXT"
    same "$c/N.TXT" "$t/expected.lst"
else
    head -n 1 "$c/N.TXT" | grep -q '^TAPE search of tape set WEEKLY' ||
        fail "N.TXT: expected a listing that begins 'TAPE search of tape set WEEKLY', got $(shown "$c/N.TXT")"
fi
grep -qi '1 file(s) copied' "$c/TDIRECT.WRK" 2>/dev/null ||
    fail "TDIRECT.WRK: expected COPY's report '1 file(s) copied', got $(shown "$c/TDIRECT.WRK")"
same "$c/TDIR0.TXT" "$t/before/TDIR0.TXT"
if [ "$1" = tapedir_present ]; then
    same "$c/TDIR13.TXT" "$t/before/TAPEDIR.TXT"
    same "$c/TAPEDIR.TXT" "$t/before/TAPEDIR.TXT"
else
    [ ! -e "$c/TDIR13.TXT" ] || fail "TDIR13.TXT: expected absent without a TAPEDIR.TXT, got $(shown "$c/TDIR13.TXT")"
    same "$c/TAPEDIR.TXT" "$c/TDIR0.TXT"
fi

[ "$failures" -eq 0 ] && echo "PASS: $1" || echo "FAIL: $1 ($failures)"
[ "$failures" -eq 0 ]
