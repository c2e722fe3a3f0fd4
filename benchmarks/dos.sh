#!/bin/sh
# The DOS build's figures, apart from run.sh: each executable's code and data
# sizes from its link, and its start-up in DOSBox beside a minimal .COM
# program (a DOSBox run costs about 0.7 s of its own, so the difference of
# the medians is what the program adds). Needs hyperfine and a DOS build
# (scripts/build-dos.sh). DOS_BIN=dir measures another build.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
DOS_BIN=${DOS_BIN:-$top/build-dos/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Symbols of the linker script give the layout.
symbol() { printf "%d" "0x$(nm "$1" | awk -v name="$2" '$3 == name { print $1 }')"; }
printf '%-12s %8s %8s %8s %8s %8s\n' program file code data zeroed stack
for image in "$DOS_BIN"/*.EXE; do
    elf=$image.elf
    [ -f "$elf" ] || continue
    code=$(symbol "$elf" __code_size)
    data=$(symbol "$elf" __data_file_size)
    zeroed=$(( $(symbol "$elf" __bss_end) - $(symbol "$elf" __bss_start) ))
    stack=$(( $(symbol "$elf" __stack_top) - $(symbol "$elf" __bss_end) ))
    printf '%-12s %8d %8d %8d %8d %8d\n' "$(basename "$image")" "$(wc -c <"$image")" "$code" "$data" "$zeroed" "$stack"
done

command -v hyperfine >/dev/null || { echo "hyperfine is not installed: no start-up figures" >&2; exit 0; }
printf '\270\000\114\315\041' >"$work/EMPTY.COM"    # mov ax, 4C00h; int 21h
mkdir "$work/case"
cd "$work/case"
runner=$top/tests/dos/dosbox_run.sh
set -- "$runner $work/EMPTY.COM"
# A normal VOLSTEP turn: counter 1 of 3, on a fresh copy each run.
if [ -f "$DOS_BIN/VOLSTEP.EXE" ]; then
    set -- "$@" "$runner $DOS_BIN/VOLSTEP.EXE"
    prepare="printf ' 1 \r\n' >N.TXT; printf ' 3 \r\n' >NMAX.TXT"
else
    prepare=true
fi
[ ! -f "$DOS_BIN/STARTUP.EXE" ] || set -- "$@" "$runner $DOS_BIN/STARTUP.EXE"
hyperfine -N --warmup 2 --runs "${RUNS:-15}" --prepare "sh -c \"$prepare\"" --export-markdown "$work/dos.md" "$@" >/dev/null
cat "$work/dos.md"
