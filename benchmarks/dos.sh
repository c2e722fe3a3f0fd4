#!/bin/sh
# The DOS build's figures, apart from run.sh: the programs' code and data
# sizes from their link (scripts/dos_sizes.sh), and their start-up in DOSBox
# beside a minimal .COM program and the start-up probe (a DOSBox run costs
# about 0.7 s of its own, so the difference of the medians is what the
# program adds), each program on the work files of a normal turn. Needs
# hyperfine and a DOS build (scripts/build-dos.sh). DOS_BIN=dir measures
# another build.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
DOS_BIN=${DOS_BIN:-$top/build-dos/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$top/scripts/dos_sizes.sh" "$DOS_BIN"

command -v hyperfine >/dev/null || { echo "hyperfine is not installed: no start-up figures" >&2; exit 0; }
printf '\270\000\114\315\041' >"$work/EMPTY.COM"    # mov ax, 4C00h; int 21h
mkdir "$work/case"
cd "$work/case"
runner=$top/tests/dos/dosbox_run.sh
# Each program on the files of a normal turn, made afresh before each run;
# hyperfine takes one --prepare per command, in the order of the commands.
for program in CATNEXT.EXE VOLSCAN.EXE VOLSTEP.EXE STARTUP.EXE; do
    [ -f "$DOS_BIN/$program" ] || { echo "no $DOS_BIN/$program: run scripts/build-dos.sh" >&2; exit 1; }
done
hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-markdown "$work/dos.md" \
    --prepare "sh -c 'rm -f *'" "$runner $work/EMPTY.COM" \
    --prepare "sh -c 'rm -f *'" "$runner $DOS_BIN/STARTUP.EXE" \
    --prepare "sh -c 'rm -f *; printf \"TDIR1    TXT\r\n\" >TDIRECT.WRK'" "$runner $DOS_BIN/CATNEXT.EXE" \
    --prepare "sh -c 'rm -f *; printf \"Volume #  1\r\nVolume #  2\r\n\" >N.TXT; : >TAPEDIR.TXT'" "$runner $DOS_BIN/VOLSCAN.EXE" \
    --prepare "sh -c 'rm -f *; printf \" 1 \r\n\" >N.TXT; printf \" 3 \r\n\" >NMAX.TXT'" "$runner $DOS_BIN/VOLSTEP.EXE" \
    >/dev/null
cat "$work/dos.md"
