#!/bin/sh
# The sizes of the DOS executables, in bytes, from build-dos/bin (after
# scripts/build-dos.sh): the file, and from the link's own symbols the code,
# the data the file holds, the zeroed data cleared at start-up and the stack.
#   scripts/dos_sizes.sh [DOS_BIN]           prints the table (Markdown)
#   scripts/dos_sizes.sh --write [DOS_BIN]   puts it into ARCHITECTURE.md
#   scripts/dos_sizes.sh --check [DOS_BIN]   fails when ARCHITECTURE.md's differs
# ARCHITECTURE.md holds the table between the lines of $begin and $end below.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mode=print
case ${1:-} in --write | --check) mode=${1#--} && shift ;; esac
dos_bin=${1:-$top/build-dos/bin}
document=$top/ARCHITECTURE.md
begin='<!-- The table is scripts/dos_sizes.sh'"'"'s: scripts/dos_sizes.sh --write after a change. -->'
end='<!-- End of the table. -->'

# A symbol of the linker script (dos/dos_exe.ld), as a decimal number.
symbol() {
    value=$(nm "$1" | awk -v name="$2" '$3 == name { print $1 }')
    [ -n "$value" ] || { echo "dos_sizes.sh: no symbol $2 in $1" >&2; exit 1; }
    printf '%d' "0x$value"
}

table() {
    echo '| program | file | code | data | zeroed | stack |'
    echo '|---|---:|---:|---:|---:|---:|'
    for program in CATNEXT VOLSCAN VOLSTEP; do
        image=$dos_bin/$program.EXE
        [ -f "$image.elf" ] || { echo "dos_sizes.sh: no $image.elf: run scripts/build-dos.sh" >&2; exit 1; }
        code=$(symbol "$image.elf" __code_size)
        data=$(symbol "$image.elf" __data_file_size)
        zeroed=$(($(symbol "$image.elf" __bss_end) - $(symbol "$image.elf" __bss_start)))
        stack=$(($(symbol "$image.elf" __stack_top) - $(symbol "$image.elf" __bss_end)))
        echo "| \`$program.EXE\` | $(wc -c <"$image") | $code | $data | $zeroed | $stack |"
    done
}

if [ "$mode" = print ]; then
    table
    exit 0
fi
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
table >"$t/table"
# The document with the lines between the two markers put in anew.
awk -v begin="$begin" -v end="$end" -v table="$t/table" '
    $0 == end { inside = 0 }
    !inside { print }
    $0 == begin { inside = 1; seen = 1; while ((getline line <table) > 0) print line }
    END { if (!seen) exit 1 }' "$document" >"$t/document" ||
    { echo "dos_sizes.sh: no line '$begin' in $document" >&2; exit 1; }
if [ "$mode" = write ]; then
    cat "$t/document" >"$document"
elif ! cmp -s "$document" "$t/document"; then
    echo "FAIL: the DOS sizes in ARCHITECTURE.md are not those of $dos_bin (scripts/dos_sizes.sh --write):"
    diff "$document" "$t/document" | grep '^[<>]'
    exit 1
else
    echo "PASS: the DOS sizes in ARCHITECTURE.md are those of $dos_bin"
fi
