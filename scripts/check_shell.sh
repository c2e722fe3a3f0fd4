#!/bin/sh
# Checks the tree's shell scripts: each one sets -eu, so that a failing
# command or an unset variable stops it, and shellcheck finds nothing at
# warning level. The scripts are the tracked *.sh files and the tracked files
# without an extension that start with a sh shebang, less the fixtures under
# tests/build_checks/, which are there to be refused.
#
# usage: scripts/check_shell.sh [SCRIPT...]   (default: the tree's scripts)
# Needs shellcheck (Debian: shellcheck).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
command -v shellcheck >/dev/null 2>&1 || { echo "shell check: shellcheck is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/shell_check.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

if [ "$#" -eq 0 ]; then
    "$root/scripts/tree_files.sh" | while IFS= read -r file; do
        case $file in
            tests/build_checks/*) continue ;;
            *.sh) ;;
            *)
                case ${file##*/} in *.*) continue ;; esac
                head -n 1 "$root/$file" | grep -Eq '^#! *[^ ]*/(env +)?(ba|da)?sh( |$)' || continue
                ;;
        esac
        printf '%s\n' "$root/$file"
    done >"$work/scripts"
else
    printf '%s\n' "$@" >"$work/scripts"
fi

count=0
status=0
while IFS= read -r script; do
    count=$((count + 1))
    grep -q '^set -eu$' "$script" || { echo "$script: no 'set -eu' line"; status=1; }
done <"$work/scripts"
[ "$count" -gt 0 ] || { echo "shell check: no script found" >&2; exit 2; }
tr '\n' '\0' <"$work/scripts" | xargs -0 shellcheck -S warning || status=1
[ "$status" -eq 0 ] || exit 1
echo "shell check: $count scripts, each with set -eu and no shellcheck warning"
