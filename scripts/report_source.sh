#!/bin/sh
# Turns the failure reports of VOLSCAN, VOLSTEP and CATNEXT into the place in
# the program's source that failed. In "at address 1100:0018" the first group
# names the program and the second is the line of the failing step's call in
# its main body.
#
# usage: scripts/report_source.sh [REPORT...]   (no REPORT: reads standard input)
#   VOLSTEP </dev/null | scripts/report_source.sh
#   scripts/report_source.sh 'File not found in module VOLSTEP  at address 1100:0018'
# SOURCE_DIR  the source tree the program was built from (default: this one)
#
# Prints FILE:LINE: and the text of that line, one line per report;
# exits 1 when no report was found or a report names no known program.
set -eu
root=${SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}

if [ $# -gt 0 ]; then printf '%s\n' "$*"; else cat; fi | tr -d '\r' |
    sed -n 's/.* in module \([A-Z0-9]*\) *at address \([0-9A-Fa-f]\{4\}\):\([0-9A-Fa-f]\{4\}\).*/\1 \2 \3/p' >"${TMPDIR:-/tmp}/report_source.$$"
trap 'rm -f "${TMPDIR:-/tmp}/report_source.$$"' EXIT

found=0
status=0
while read -r module program site; do
    found=1
    # The main body's file names its module and code number as constants:
    #   constexpr std::string_view kModuleName = "VOLSTEP ";
    #   constexpr uint16_t kCodeNumber = 0x1100;
    file=$(cd "$root" && grep -rlis --include='*.cc' --exclude-dir='build*' --exclude-dir=tests \
        -e "kCodeNumber = 0x$program;" . | while read -r candidate; do
        grep -qs "kModuleName = \"$module *\";" "$candidate" && echo "$candidate"
    done | head -n 1)
    if [ -z "$file" ]; then
        echo "report_source: no program $module with code $program under $root" >&2
        status=1
        continue
    fi
    file=${file#./}
    line=$((0x$site))
    text=$(sed -n "${line}p" "$root/$file")
    if [ -z "$text" ] && [ "$line" -gt "$(wc -l <"$root/$file")" ]; then
        # A processor fault gives an address in the program's code instead.
        echo "$file: no line $line; $site is no call site (a processor fault's code address)"
        status=1
        continue
    fi
    echo "$file:$line: $(printf '%s' "$text" | sed 's/^ *//')"
done <"${TMPDIR:-/tmp}/report_source.$$"

if [ "$found" -eq 0 ]; then
    echo "report_source: no report of the form '... in module NAME at address XXXX:YYYY'" >&2
    exit 1
fi
exit "$status"
