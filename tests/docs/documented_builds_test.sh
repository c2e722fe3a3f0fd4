#!/bin/sh
# Runs the programs-only builds that README.md and CONTRIBUTING.md give, as
# written, each in a fresh copy of the tracked files, with CMake's default
# generator, and checks that each leaves the three programs in the folder it
# names. The commands are taken from the documents themselves: every command
# (inline `...` or an indented line) that configures with -DBUILD_TESTING=OFF.
# usage: documented_builds_test.sh SOURCE_DIR
# Exit status 77 (skipped) when SOURCE_DIR is no git work tree.
set -eu
source=$(cd "$1" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "SKIP: $source is no git work tree, so its tracked files are unknown"
    exit 77
}
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

# The commands: inline code spans and indented lines that start with cmake and
# configure the programs alone; a comment after an indented command is the shell's.
for doc in README.md CONTRIBUTING.md; do
    # shellcheck disable=SC2016
    awk -v doc="$doc" '
        /^    cmake / { sub(/^    /, ""); print doc "\t" $0; next }
        {
            text = $0
            while (match(text, /`cmake [^`]*`/)) {
                print doc "\t" substr(text, RSTART + 1, RLENGTH - 2)
                text = substr(text, RSTART + RLENGTH)
            }
        }' "$source/$doc"
done | grep -e '-DBUILD_TESTING=OFF' >"$t/commands" || true
# A command split over two lines of the text is joined by the markdown; the
# documents keep each build on one line so that it can be copied whole.
[ -s "$t/commands" ] || { echo "FAIL: no programs-only build command found in README.md or CONTRIBUTING.md"; exit 1; }

# The user's shell has no generator chosen.
unset CMAKE_GENERATOR CMAKE_BUILD_TYPE CMAKE_EXPORT_COMPILE_COMMANDS
n=0
while IFS="$(printf '\t')" read -r doc command; do
    n=$((n + 1))
    copy=$t/copy-$n
    mkdir "$copy"
    (cd "$source" && git ls-files -z | tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$copy"
    echo "$doc: $command"
    if ! (cd "$copy" && sh -c "$command") >"$t/log-$n" 2>&1; then
        fail "$doc: '$command' failed; its last lines:"
        tail -n 15 "$t/log-$n"
        continue
    fi
    folder=$(echo "$command" | sed -n 's/.*cmake -S \. -B \([^ ]*\) .*/\1/p')
    [ -n "$folder" ] || { fail "$doc: '$command' names no build folder (cmake -S . -B FOLDER ...)"; continue; }
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$copy/$folder/CMakeCache.txt")
    case $command in
    *" -G "*) ;;
    *) [ "$generator" = "Unix Makefiles" ] || fail "$doc: expected CMake's default generator, Unix Makefiles, got '$generator'" ;;
    esac
    for program in CATNEXT VOLSCAN VOLSTEP; do
        [ -x "$copy/$folder/bin/$program" ] || fail "$doc: '$command' left no $folder/bin/$program"
    done
done <"$t/commands"

[ "$failures" -eq 0 ] && echo "PASS: $n documented builds" || echo "FAIL: documented builds ($failures)"
[ "$failures" -eq 0 ]
