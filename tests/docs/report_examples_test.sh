#!/bin/sh
# The failure report that the documents quote as their example is the one the
# built programs print: each program runs in an empty folder, where it stops
# at its first open, and scripts/report_source.sh turns its report into the
# source line. Every tracked file outside tests/ that quotes a report, an
# address of one of the programs or a line of a main body must quote exactly
# what these runs print, so a line added above a failing call in a main body
# fails here until the documents follow.
# usage: report_examples_test.sh PROGRAM_DIR SOURCE_DIR
set -eu
bin=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
t=$(mktemp -d) || exit 1
trap 'rm -rf "$t"' EXIT

# The documents: the tree's files, tests aside.
sh "$source/scripts/tree_files.sh" | grep -v '^tests/' >"$t/files"

checked=0
for program in VOLSTEP VOLSCAN CATNEXT; do
    rm -rf "$t/empty" && mkdir "$t/empty"
    # The program fails on purpose: no work file is there.
    report=$(cd "$t/empty" && "$bin/$program" </dev/null | tr -d '\r' | grep ' in module ') || :
    address=$(printf '%s\n' "$report" | sed -n 's/.* at address \([0-9A-F]\{4\}:[0-9A-F]\{4\}\)$/\1/p')
    [ -n "$address" ] || { fail "$program in an empty folder: expected a report, got '$report'"; continue; }
    group=${address%:*} site=${address#*:}
    source_line=$(printf '%s\n' "$report" | sh "$source/scripts/report_source.sh") ||
        { fail "$program: report_source.sh could not place '$report': $source_line"; continue; }
    place=${source_line%%: *}
    echo "$program: $report -> $source_line"

    # Each line that quotes this program's report, an address of its first
    # group, or a line of its main body: FILE:LINE:TEXT.
    (cd "$source" && tr '\n' '\0' <"$t/files" | xargs -0 grep -InE -e "in module $program +at address" \
        -e "\b$group:[0-9A-Fa-f]{4}\b" -e "\b${place%%:*}:[0-9]+" -- 2>/dev/null) >"$t/quotes" || :
    [ -s "$t/quotes" ] || fail "$program: no document quotes its report; expected at least the page's example"
    while IFS= read -r quote; do
        checked=$((checked + 1))
        where=$(printf '%s' "$quote" | cut -d: -f1-2) text=$(printf '%s' "$quote" | cut -d: -f3-)
        case $text in
        *"in module $program"*)
            case $text in *"$report"*) ;; *) fail "$where: expected the report '$report', got: $text" ;; esac ;;
        esac
        for quoted in $(printf '%s\n' "$text" | grep -oE "\b$group:[0-9A-Fa-f]{4}\b"); do
            [ "$quoted" = "$address" ] || fail "$where: expected the address $address, got $quoted: $text"
        done
        # "1100:0018 is line 24": the second group in decimal.
        for line in $(printf '%s\n' "$text" | sed -n "s/.*$group:[0-9A-Fa-f]\{4\} is line \([0-9]*\).*/\1/p"); do
            [ "$line" -eq "$((0x$site))" ] || fail "$where: $address is line $((0x$site)), the text says $line"
        done
        for quoted in $(printf '%s\n' "$text" | grep -oE "\b${place%%:*}:[0-9]+"); do
            [ "$quoted" = "$place" ] || fail "$where: expected the failing step at $place, got $quoted: $text"
        done
        # A quoted source line is the script's output whole.
        case $text in
        *"${place%%:*}:"[0-9]*": "*)
            case $text in *"$source_line"*) ;; *) fail "$where: expected '$source_line', got: $text" ;; esac ;;
        esac
    done <"$t/quotes"
done

[ "$checked" -gt 0 ] || fail "no quote of a report found in the documents"
[ "$failures" -eq 0 ] && echo "PASS: report examples ($checked quotes)" || echo "FAIL: report examples ($failures)"
[ "$failures" -eq 0 ]
