#!/bin/sh
# Runs the commands and examples that README.md, CONTRIBUTING.md and the
# manual pages give, as a user types them on a fresh clone: each in a fresh
# copy of the tracked files, with CMake's default generator.
#
# The commands are the lines of the documents' indented blocks (a comment
# after two blanks and a # is the shell's) and their inline `cmake ...` and
# `ctest ...` spans. A block whose lines start with "$ " is an example: its
# commands run in one shell, the programs on the PATH, and print what the
# other lines show (CR aside). A page's examples (EXAMPLES) and a block that
# names no script run in an empty folder, the others at the top of a copy of
# the tree. A command that this test does not know how to run fails it.
#
# The commands that need the dev build or the DOS build run only with --long
# (the release build's test): the fast loop, run as typed, would run this
# test again, so a nested run of it is skipped.
#
# usage: documented_commands_test.sh SOURCE_DIR PROGRAM_DIR [--long]
# Exit status 77 (skipped) when SOURCE_DIR is no git work tree.
set -eu
source=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
long=${3:-}
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

[ -z "${DOCUMENTED_COMMANDS_NESTED:-}" ] || { echo "SKIP: run by the documented commands test itself"; exit 77; }
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "SKIP: $source is no git work tree, so its tracked files are unknown"
    exit 77
}
t=$(mktemp -d)
trap 'chmod -R u+w "$t" 2>/dev/null; rm -rf "$t"' EXIT
tab=$(printf '\t')

# fresh_copy: a new copy of the tracked files; prints its folder.
fresh_copy() {
    copy=$(mktemp -d "$t/copy-XXXXXX")
    (cd "$source" && git ls-files -z | tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$copy"
    echo "$copy"
}
# run_logged NAME FOLDER COMMAND: runs COMMAND in FOLDER, its output in
# $t/NAME.log, in the environment of a user's shell (no generator chosen)
# and $nested.
nested=""
run_logged() {
    # shellcheck disable=SC2086  # one word per variable
    if ! (cd "$2" && env -u CMAKE_GENERATOR -u CMAKE_BUILD_TYPE -u CMAKE_EXPORT_COMPILE_COMMANDS $nested \
        sh -c "$3") >"$t/$1.log" 2>&1; then
        fail "'$3' failed; its last lines:"
        tail -n 15 "$t/$1.log"
        return 1
    fi
}

# --- Finding them: DOC<TAB>command, or DOC<TAB>$ EXAMPLE_FILE ---------------
for doc in README.md CONTRIBUTING.md; do
    # shellcheck disable=SC2016
    awk -v doc="$doc" -v out="$t/example-$doc-" '
        function flush(   i, is_example, line) {
            if (n == 0) return
            is_example = 0
            for (i = 1; i <= n; i++) if (lines[i] ~ /^\$ /) is_example = 1
            if (is_example) {
                file = out (++examples)
                for (i = 1; i <= n; i++) print lines[i] >file
                close(file)
                print doc "\t$ " file
            } else {
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    sub(/  +#.*$/, "", line)
                    if (line != "") print doc "\t" line
                }
            }
            n = 0
        }
        /^ *$/ { if (in_block) blanks++; after_blank = 1; next }
        /^    / && (in_block || after_blank) {
            if (!in_block) { in_block = 1; match($0, /^ +/); indent = RLENGTH; blanks = 0 }
            for (; blanks > 0; blanks--) lines[++n] = ""
            lines[++n] = substr($0, indent + 1)
            after_blank = 0
            next
        }
        {
            flush(); in_block = 0; blanks = 0; after_blank = 0
            text = $0
            while (match(text, /`(cmake|ctest) [^`]*`/)) {
                print doc "\t" substr(text, RSTART + 1, RLENGTH - 2)
                text = substr(text, RSTART + RLENGTH)
            }
        }
        END { flush() }' "$source/$doc"
done >"$t/commands"
# A page's examples: the lines between .nf and .fi of EXAMPLES, troff's escapes undone.
for page in "$source"/doc/*.1; do
    name=$(basename "$page")
    # shellcheck disable=SC2016
    awk -v doc="doc/$name" -v out="$t/example-$name-" '
        /^\.SH/ { in_examples = ($0 == ".SH EXAMPLES") }
        in_examples && /^\.nf/ { file = out (++examples); in_block = 1; next }
        in_examples && /^\.fi/ { close(file); print doc "\t$ " file; in_block = 0; next }
        in_block {
            line = $0
            gsub(/\\f[BIRP]/, "", line); gsub(/\\-/, "-", line); gsub(/\\\(aq/, "'"'"'", line)
            gsub(/\\&/, "", line); gsub(/\\e/, "\\", line)
            print line >file
        }' "$page"
done >>"$t/commands"
[ -s "$t/commands" ] || { echo "FAIL: no command found in the documents"; exit 1; }

# --- Running them ---------------------------------------------------------
# example DOC FILE: runs the $ lines of FILE and compares what they print.
example() {
    doc=$1 file=$2
    sed -n 's/^\$ //p' "$file" >"$t/example.sh"
    grep -v '^\$ ' "$file" >"$t/example.expected" || :
    examples_run=$((examples_run + 1))
    case $doc in doc/*) in_tree=no ;; *) in_tree=$(grep -q 'scripts/' "$t/example.sh" && echo yes || echo no) ;; esac
    if [ "$in_tree" = yes ]; then folder=$(fresh_copy); else folder=$(mktemp -d "$t/empty-XXXXXX"); fi
    # No terminal: VOLSCAN clears none, a failed run waits for no key.
    detach=""
    command -v setsid >/dev/null && detach="setsid -w"
    (cd "$folder" && PATH="$bin:$PATH" LC_ALL=C $detach sh "$t/example.sh" </dev/null 2>&1) | tr -d '\r' >"$t/example.got" || :
    if ! cmp -s "$t/example.expected" "$t/example.got"; then
        fail "$doc: the example '$(head -n 1 "$t/example.sh")' ...: expected beside got:"
        diff "$t/example.expected" "$t/example.got" | grep '^[<>]' || :
    fi
}

# short: true when this run runs the commands that need no other build;
# the --long run leaves them to the other.
short() {
    [ "$long" != --long ] && return 0
    echo "  run by the test without --long"
    return 1
}

# by FILE NEEDLE: the command is run by FILE, which the test command or CI runs.
by() {
    grep -qF -- "$2" "$source/$1" || fail "expected $1 to run '$2', as the documents say"
    echo "  run by $1"
}

built_folder=""
dev=""
examples_run=0
known=0
# Each command once, in the order the documents give them.
awk -F "$tab" '!seen[$2]++' "$t/commands" >"$t/unique"
while IFS="$tab" read -r doc command; do
    case $command in
    '$ '*) printf '%s: the example %s\n' "$doc" "$(head -n 1 "${command#\$ }")" ;;
    *) printf '%s: %s\n' "$doc" "$command" ;;
    esac
    known=$((known + 1))
    case $command in
    '$ '*) short && example "$doc" "${command#\$ }" ;;
    "cmake -S . -B "*" -DBUILD_TESTING=OFF"*)
        short || continue
        copy=$(fresh_copy)
        run_logged "build-$known" "$copy" "$command" || continue
        folder=$(echo "$command" | sed -n 's/.*cmake -S \. -B \([^ ]*\) .*/\1/p')
        generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$copy/$folder/CMakeCache.txt")
        case $command in
        *" -G "*) ;;
        *) [ "$generator" = "Unix Makefiles" ] || fail "'$command': expected CMake's default generator, got '$generator'" ;;
        esac
        for program in CATNEXT VOLSCAN VOLSTEP; do
            [ -x "$copy/$folder/bin/$program" ] || fail "'$command' left no $folder/bin/$program"
        done
        [ "$folder" != build ] || built_folder=$copy ;;
    "cmake --install build --prefix PREFIX")
        short || continue
        [ -n "$built_folder" ] || { fail "'$command' comes before any build of build/"; continue; }
        run_logged install "$built_folder" "$(echo "$command" | sed "s|PREFIX|$t/prefix|")" || continue
        for file in bin/CATNEXT bin/VOLSCAN bin/VOLSTEP share/man/man1/VOLSCAN.1; do
            [ -f "$t/prefix/$file" ] || fail "'$command' installed no PREFIX/$file"
        done ;;
    "scripts/cycle.sh")
        short || continue
        copy=$(fresh_copy)
        run_logged cycle "$copy" "$command" || continue
        grep -q '^end: ' "$t/cycle.log" || fail "'$command': expected the cycle's closing 'end:' line" ;;
    "man -l doc/"*.1)
        short || continue
        command -v man >/dev/null || { echo "  SKIP: man is not installed"; continue; }
        run_logged man "$source" "MANWIDTH=80 $command" || continue
        grep -q 'EXIT STATUS' "$t/man.log" || fail "'$command': expected a page with EXIT STATUS" ;;
    "cmake --preset dev && cmake --build --preset dev" | "ctest --preset dev "* | "ctest --test-dir build-dev "* | \
        "build-dev/bin/"* | 'CATALOG_BIN=$PWD/build-dev/bin '*)
        [ "$long" = --long ] || { echo "  long: run by the release build's test"; continue; }
        [ -n "$dev" ] || dev=$(fresh_copy)
        nested=DOCUMENTED_COMMANDS_NESTED=1
        run_logged "dev-$known" "$dev" "$command" || :
        nested="" ;;
    "scripts/build-dos.sh && scripts/dos_sizes.sh --write")
        [ "$long" = --long ] || { echo "  long: run by the release build's test"; continue; }
        copy=$(fresh_copy)
        run_logged dos-sizes "$copy" "$command" || continue
        cmp -s "$copy/ARCHITECTURE.md" "$source/ARCHITECTURE.md" ||
            fail "'$command' changed ARCHITECTURE.md: the DOS sizes of the tree are not committed" ;;
    "scripts/test.sh") by .ci/run "$command" ;;
    "scripts/build-dos.sh" | "scripts/check_tidy.sh "*) by scripts/test.sh "$command" ;;
    "tests/fuzz/run_fuzzers.sh "*) by scripts/test.sh "tests/fuzz/run_fuzzers.sh" ;;
    "outside/dos/run_sample_turns.sh") by tests/programs/CMakeLists.txt "$command" ;;
    "scripts/dist.sh") by tests/docs/release_test.sh "$command" ;;
    *) fail "$doc: no run known for '$command': give it one in $0" ;;
    esac
done <"$t/unique"

[ "$examples_run" -gt 0 ] || [ "$long" = --long ] || fail "no example found in the documents"
[ "$failures" -eq 0 ] && echo "PASS: $known documented commands and examples" ||
    echo "FAIL: documented commands ($failures)"
[ "$failures" -eq 0 ]
