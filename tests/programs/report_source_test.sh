#!/bin/sh
# Runs each program where it fails at a known step and checks that
# scripts/report_source.sh turns its report into that step's line of the
# program's source: the encoding of the second group and the script agree.
# usage: report_source_test.sh PROGRAM_DIR SOURCE_DIR
set -eu
bin=$1 source=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
t=$(mktemp -d) || exit 1
trap 'chmod -R u+w "$t"; rm -rf "$t"' EXIT

# case NAME PROGRAM SETUP EXPECTED_FILE EXPECTED_CALL
check() {
    name=$1 program=$2 setup=$3 file=$4 call=$5
    rm -rf "$t/work" && mkdir "$t/work" && (cd "$t/work" && eval "$setup") || { fail "$name: setup"; return; }
    # The program fails on purpose; the script's failure shows in what it printed.
    report=$(cd "$t/work" && "$bin/$program" </dev/null) || :
    got=$(printf '%s\n' "$report" | sh "$source/scripts/report_source.sh") || :
    case $got in
    "$file":[0-9]*": "*"$call"*) ;;
    *) fail "$name: expected '$file:LINE: ...$call...' for the report '$(printf '%s' "$report" | tr -d '\r\n')', got '$got'" ;;
    esac
}

check "VOLSCAN, no listing" VOLSCAN ":" \
    volume_scanner/volume_scanner.cc 'open_file("N.TXT", 1, kInput)'
check "VOLSCAN, no TAPEDIR.TXT" VOLSCAN "printf 'Volume #  1\r\n' >N.TXT" \
    volume_scanner/volume_scanner.cc 'delete_files("TAPEDIR.TXT")'
check "VOLSTEP, no limit" VOLSTEP "printf ' 1 \r\n' >N.TXT" \
    volume_stepper/volume_stepper.cc 'open_file("NMAX.TXT", 3, kInput)'
check "CATNEXT, read-only batch file" CATNEXT ": >TDIRECT.WRK; : >CATNEXT2.BAT; chmod a-w CATNEXT2.BAT" \
    archive_batch_generator/archive_batch_generator.cc 'open_file("CATNEXT2.BAT", 2, kOutput)'
check "CATNEXT, archive 9999 listed" CATNEXT "printf 'TDIR9999 TXT\r\n' >TDIRECT.WRK" \
    archive_batch_generator/archive_batch_generator.cc 'number_at_most(add_numbers(highest_archive, 1), 9999)'

# Not a report, and a report of no program of the tree: exit status 1.
printf 'nothing to see\n' | sh "$source/scripts/report_source.sh" >/dev/null 2>&1 &&
    fail "a text without a report: expected exit status 1, got 0"
sh "$source/scripts/report_source.sh" 'File not found in module NOSUCH   at address 0E00:0040' >/dev/null 2>&1 &&
    fail "a report of an unknown program: expected exit status 1, got 0"

[ "$failures" -eq 0 ] && echo "PASS: report_source" || echo "FAIL: report_source ($failures)"
[ "$failures" -eq 0 ]
