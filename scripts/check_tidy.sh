#!/bin/sh
# Runs clang-tidy with the project's .clang-tidy over the sources of the named
# folders that a build folder's compile_commands.json holds, and fails on any
# finding. clang-tidy 16: clang 14's cannot read <source_location>.
#
# usage: scripts/check_tidy.sh BUILD_FOLDER FOLDER...
#   scripts/check_tidy.sh build-clang runtime posix volume_scanner
#   scripts/check_tidy.sh build-dos dos
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$#" -ge 2 ] || { echo "usage: scripts/check_tidy.sh BUILD_FOLDER FOLDER..." >&2; exit 2; }
build=$1
shift
command -v run-clang-tidy-16 >/dev/null 2>&1 || { echo "tidy check: run-clang-tidy-16 is missing" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "tidy check: no $build/compile_commands.json" >&2; exit 2; }

folders=$(echo "$@" | tr ' ' '|')
output=$(mktemp "${TMPDIR:-/tmp}/tidy.XXXXXX")
trap 'rm -f "$output"' EXIT INT TERM
status=0
run-clang-tidy-16 -quiet -p "$build" -clang-tidy-binary clang-tidy-16 \
    "^$root/($folders)/[^/]*\\.cc\$" >"$output" 2>&1 || status=$?
findings=$(grep -cE '(warning|error): ' "$output" || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E -A3 '(warning|error): ' "$output" || cat "$output"
    echo "tidy: $findings findings in $*"
    exit 1
fi
echo "tidy: no findings in $*"
