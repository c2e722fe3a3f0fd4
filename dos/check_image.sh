#!/bin/sh
# Fails when a linked DOS image
#  - holds a coprocessor instruction: the programs must compute the same with
#    and without one, so none may run (the compiler cannot be told to refuse
#    them: its library headers need long double);
#  - has a function that takes more than MAX_FRAME bytes of stack at once:
#    the whole stack is a few KB below the data, which an overflow would
#    overwrite without a trace.
# usage: check_image.sh IMAGE.elf
set -eu
MAX_FRAME=1024
code=$(objdump -d -m i8086 --no-show-raw-insn "$1")
found=$(echo "$code" | grep -E '^ +[0-9a-f]+:	(f[a-z0-9]+|wait)( |$)' || true)
if [ -n "$found" ]; then
    echo "$1: coprocessor instructions:" >&2
    echo "$found" | head -n 10 >&2
    exit 1
fi
large=$(echo "$code" | awk -v max=$MAX_FRAME '
    /^[0-9a-f]+ <.*>:$/ { function_name = $2 }
    match($0, /sub +\$0x[0-9a-f]+,%e?sp/) {
        operand = substr($0, RSTART, RLENGTH)
        sub(/^sub +\$0x/, "", operand); sub(/,.*/, "", operand)
        bytes = 0
        for (i = 1; i <= length(operand); i++) bytes = bytes * 16 + index("0123456789abcdef", substr(operand, i, 1)) - 1
        if (bytes > max) print function_name, bytes, "bytes"
    }')
if [ -n "$large" ]; then
    echo "$1: stack frames larger than $MAX_FRAME bytes:" >&2
    echo "$large" >&2
    exit 1
fi
