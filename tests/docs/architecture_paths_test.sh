#!/bin/sh
# Every path that ARCHITECTURE.md names in `...` (a folder/file, or a source
# file named alone in the "Where to find" table; work files are upper case
# and are no source) is in the tree, so that a
# file renamed or moved is not left behind in the table of where each rule
# lives and which tests hold it.
# usage: architecture_paths_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

sh "$source/scripts/tree_files.sh" >"$t/files"
# shellcheck disable=SC2016
grep -oE '`[a-z0-9_.*/-]+\.(cc|h|sh|asm|ld|cmake|txt|md|1)`|`[A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*`' \
    "$source/ARCHITECTURE.md" | tr -d '`' | sort -u >"$t/named"
checked=0
while IFS= read -r path; do
    checked=$((checked + 1))
    case $path in
    */) grep -q "^$path" "$t/files" || fail "ARCHITECTURE.md names the folder $path, which holds no file" ;;
    *'*'*) ;;  # a pattern such as */main.cc
    */*) grep -qxF "$path" "$t/files" || grep -qF "$path/" "$t/files" ||
        fail "ARCHITECTURE.md names $path, which is not in the tree" ;;
    *) grep -qE "(^|/)$(printf '%s' "$path" | sed 's/\./\\./g')\$" "$t/files" ||
        fail "ARCHITECTURE.md names $path, which no file of the tree is" ;;
    esac
done <"$t/named"

[ "$checked" -gt 0 ] || fail "no path read from ARCHITECTURE.md"
[ "$failures" -eq 0 ] && echo "PASS: the $checked paths of ARCHITECTURE.md" || echo "FAIL: architecture paths ($failures)"
[ "$failures" -eq 0 ]
