#!/bin/sh
# The string space's sizes that the documents give are the build's: the
# STRING_SPACE_CAPACITY of CMakeLists.txt (Linux) and of
# cmake/dos-toolchain.cmake (DOS), in KB. The documents say them in three
# forms, which this test reads from their running text:
#   "the string space(,) (which) is N KB"    either build's
#   "(is) N KB on DOS"                       the DOS build's
#   "N KB of the Linux build", "N KB on Linux"   the Linux build's
# and a document that gives one names the DOS build's, and but for the DOS
# users' text the Linux build's too.
# usage: string_space_figures_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

capacity() { sed -n 's/^set(STRING_SPACE_CAPACITY \([0-9]*\) .*/\1/p' "$source/$1"; }
linux=$(($(capacity CMakeLists.txt) / 1024))
dos=$(($(capacity cmake/dos-toolchain.cmake) / 1024))
[ "$linux" -gt 0 ] && [ "$dos" -gt 0 ] || { echo "FAIL: no STRING_SPACE_CAPACITY read"; exit 1; }

checked=0
for document in README.md CONTRIBUTING.md ARCHITECTURE.md doc/VOLSCAN.1 doc/VOLSTEP.1 doc/CATNEXT.1 doc/dos/README.TXT; do
    text=$(tr '\n' ' ' <"$source/$document" | tr -s ' ')
    either=$(printf '%s' "$text" | grep -oiE 'string space,? (which )?is [0-9]+ KB' | grep -oE '[0-9]+') || :
    on_dos=$(printf '%s' "$text" | grep -oE '[0-9]+ KB on DOS' | grep -oE '[0-9]+') || :
    on_linux=$(printf '%s' "$text" | grep -oE '[0-9]+ KB (of the Linux build|on Linux)' | grep -oE '^[0-9]+') || :
    [ -n "$either$on_dos$on_linux" ] || continue
    checked=$((checked + 1))
    for figure in $either; do
        [ "$figure" -eq "$linux" ] || [ "$figure" -eq "$dos" ] ||
            fail "$document: a string space of $figure KB; the builds have $dos KB (DOS) and $linux KB (Linux)"
    done
    for figure in $on_dos; do [ "$figure" -eq "$dos" ] || fail "$document: $figure KB on DOS; the DOS build has $dos KB"; done
    for figure in $on_linux; do [ "$figure" -eq "$linux" ] || fail "$document: $figure KB on Linux; the Linux build has $linux KB"; done
    printf '%s\n' $either $on_dos | grep -qx "$dos" || fail "$document: expected the DOS build's $dos KB"
    case $document in
    doc/dos/*) ;;
    *) printf '%s\n' $on_linux | grep -qx "$linux" || fail "$document: expected the Linux build's $linux KB" ;;
    esac
done

[ "$checked" -gt 0 ] || fail "no document gives the string space's size"
[ "$failures" -eq 0 ] && echo "PASS: string space figures ($checked documents)" || echo "FAIL: string space figures ($failures)"
[ "$failures" -eq 0 ]
