#!/bin/sh
# Prints the tree's files, one a line, relative to its top: git's tracked
# files in a clone, else (an unpacked source package) every file but those of
# the builds and the packaging. The checks of the tree take their files here.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files
else
    (cd "$root" && find . -type d \( -path ./.git -o -path ./.pc -o -path './build*' -o -path './obj-*' \
        -o -path ./dist -o -path ./debian/tape-catalogue \) -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort)
fi
