#!/bin/sh
# Fails when a linked DOS image holds a coprocessor instruction: the
# programs must compute the same with and without one, so none may run.
# (The compiler cannot be told to refuse them: its library headers need
# long double.)
# usage: check_no_x87.sh IMAGE.elf
set -eu
found=$(objdump -d -m i8086 --no-show-raw-insn "$1" | grep -E '^ +[0-9a-f]+:	(f[a-z0-9]+|wait)( |$)' || true)
if [ -n "$found" ]; then
    echo "$1: coprocessor instructions:" >&2
    echo "$found" | head -n 10 >&2
    exit 1
fi
