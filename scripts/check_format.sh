#!/bin/sh
# Fails when a C or C++ file differs from the layout of .clang-format, and
# names each such file. Debian's clang-format is the one that decides.
#
# usage: scripts/check_format.sh [files]   (default: every tracked .cc and .h,
#                                           the build checks' fixtures aside)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
command -v clang-format >/dev/null 2>&1 || { echo "format check: clang-format is missing" >&2; exit 2; }

if [ "$#" -eq 0 ]; then
    cd "$root"
    # The fixtures are misformatted on purpose. Names hold no blanks.
    files=$(scripts/tree_files.sh | grep -E '\.(cc|h)$' | grep -v '^tests/build_checks/')
    # shellcheck disable=SC2086
    set -- $files
fi
differing=0
for file in "$@"; do
    if ! clang-format --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file"
        differing=$((differing + 1))
    fi
done
if [ "$differing" -ne 0 ]; then
    echo "format: $differing of $# files differ (clang-format -i FILE lays one out)"
    exit 1
fi
echo "format: $# files laid out as .clang-format says"
