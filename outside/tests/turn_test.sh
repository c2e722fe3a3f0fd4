#!/bin/sh
# Whole turns of the catalogue cycle through driver.sh, each case in its own
# scratch folder, against the real CATNEXT, VOLSCAN and VOLSTEP.
# usage: turn_test.sh CASE      (exit 77: programs not built yet)
# CATALOG_BIN: folder of the programs; OUTSIDE_BIN: folder of batchrun, TAPE
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
: "${CATALOG_BIN:?}" "${OUTSIDE_BIN:?}"
for p in CATNEXT VOLSCAN VOLSTEP; do
    [ -x "$CATALOG_BIN/$p" ] || { echo "SKIP: $CATALOG_BIN/$p not built yet"; exit 77; }
done
for p in batchrun TAPE; do
    [ -x "$OUTSIDE_BIN/$p" ] || { echo "FAIL: $OUTSIDE_BIN/$p missing"; exit 1; }
done
export CATALOG_BIN OUTSIDE_BIN
export TAPE_SETS="$here/samples"

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
# The test's own files ($t/...) stay out of the work folder and its listing.
t=$(mktemp -d) || exit 1
trap 'rm -rf "$t"' EXIT
mkdir "$t/work" && cd "$t/work" || exit 1

# put NAME TEXT: writes TEXT with CR LF line ends.
put() { printf '%s\r\n' "$2" >"$1"; }
turn() { status=0; sh "$here/driver.sh" >"$t/out" 2>"$t/err" || status=$?; }
# shown FILE: its bytes on one line, CR and LF spelled out; "absent" for none.
shown() {
    if [ -f "$1" ]; then printf "'%s'" "$(perl -0777 -pe 's/\r/\\r/g; s/\n/\\n/g' "$1")"
    elif [ -e "$1" ]; then echo "a folder"
    else echo absent
    fi
}
output() { printf "'%s'" "$(tr -d '\r' <"$t/out" | tr '\n' '|')"; }
has() { grep -qF -- "$1" "$t/out" || fail "expected output with '$1', got $(output)"; }
lacks() { ! grep -qF -- "$1" "$t/out" || fail "expected output without '$1', got $(output)"; }
same() { cmp -s "$1" "$2" || fail "$1: expected $(shown "$2"), got $(shown "$1")"; }
absent() { for f; do [ ! -e "$f" ] || fail "$f: expected absent, got $(shown "$f")"; done; }
ok() { [ "$status" -eq 0 ] || fail "expected status 0, got $status: $(cat "$t/out" "$t/err")"; }
# expect WHAT EXPECTED GOT
expect() { [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"; }
# The "Volume N handled" lines of the last turn, on one line.
volumes() { grep -o 'Volume [0-9]* handled' "$t/out" | tr -dc '0-9\n' | paste -sd ' ' -; }
# Every work file but TDIRECT.WRK, which the driver writes first.
snapshot() { for f in *; do if [ -f "$f" ] && [ "$f" != TDIRECT.WRK ]; then echo "$f $(cksum <"$f")"; fi; done; }

case ${1:-} in
archive_numbers)
    # Archives go on from the highest number, not the count, and leave gaps.
    put TDIR0.TXT base; put TDIR1.TXT one; put TDIR3.TXT three; put TDIR12.TXT twelve
    put TAPEDIR.TXT "first tape directory"; put ENTER.TXT WEEKLY
    cp TAPEDIR.TXT "$t/expect13"
    VOLUME_WORK='printf "volume %s\r\n" "$1" >>TAPEDIR.TXT' turn; ok
    same TDIR13.TXT "$t/expect13"
    printf 'volume 1\r\nvolume 2\r\nvolume 3\r\n' >"$t/expect14"
    same TAPEDIR.TXT "$t/expect14"
    turn; ok
    same TDIR14.TXT "$t/expect14"
    absent TDIR2.TXT TDIR4.TXT TDIR11.TXT TDIR15.TXT
    ;;
restore_tapedir)
    # No TAPEDIR.TXT: nothing archived, TDIR0.TXT copied back (its report
    # lands in TDIRECT.WRK), the turn goes on.
    put TDIR0.TXT base; put TDIR4.TXT four; put ENTER.TXT WEEKLY
    cp TDIR0.TXT "$t/expect0"
    turn; ok
    has "Initializing Files ..."
    absent TDIR5.TXT TAPEDIR.TXT
    same TDIR0.TXT "$t/expect0"
    tr -d '\r' <TDIRECT.WRK | grep -qx ' *1 file(s) copied' ||
        fail "TDIRECT.WRK: expected COPY's report '        1 file(s) copied', got $(shown TDIRECT.WRK)"
    expect volumes "1 2 3" "$(volumes)"
    ;;
loop_per_volume)
    put TDIR0.TXT base
    # A chained volume goes on from another tape: it is no volume of this loop.
    for row in "WEEKLY:1 2 3" "CHAINED:1 2" "BLANK:"; do
        put ENTER.TXT "${row%%:*}"
        put TAPEDIR.TXT today
        VOLUME_WORK='echo "$1" >>WORK.LOG' turn; ok
        expect "${row%%:*}: volumes" "${row#*:}" "$(volumes)"
        expect "${row%%:*}: volume work ran for" "${row#*:}" "$(paste -sd ' ' WORK.LOG 2>/dev/null)"
        rm -f WORK.LOG
        absent NMAX.TXT TAPEDIR.TXT
    done
    ;;
chain_notice)
    # Shown only in the turn whose VOLSCAN wrote CHAIN.TXT: an old one stays.
    put TDIR0.TXT base; put CHAIN.TXT "old notice"; put ENTER.TXT WEEKLY
    turn; ok
    lacks "old notice"
    put ENTER.TXT CHAINED
    turn; ok
    notice=$(tr -d '\r' <CHAIN.TXT | head -n 1)
    expect "CHAIN.TXT's first line" "Volume #  1 -- Chained Volume.  No Directory Possible!" "$notice"
    has "$notice"
    expect volumes "1 2" "$(volumes)"
    put ENTER.TXT WEEKLY
    turn; ok
    lacks "$notice"
    ;;
no_volume_field)
    put TDIR0.TXT base; put TAPEDIR.TXT today; put ENTER.TXT BLANK
    turn; ok
    expect volumes "" "$(volumes)"
    absent NMAX.TXT TAPEDIR.TXT CHAIN.TXT
    printf ' 1 \r\n' >"$t/counter1"
    same N.TXT "$t/counter1"
    ;;
failing_tape)
    # TAPE fails inside the batch: the turn stops before VOLSCAN, so the
    # restored TAPEDIR.TXT is still there.
    put TDIR0.TXT base; put ENTER.TXT NOSUCH
    cp TDIR0.TXT "$t/expect0"
    turn
    expect "status (TAPE's)" 2 "$status"
    grep -q "CATNEXT2.BAT failed with status 2" "$t/err" ||
        fail "expected 'CATNEXT2.BAT failed with status 2' on stderr, got '$(cat "$t/err")'"
    same TAPEDIR.TXT "$t/expect0"
    [ -f N.TXT ] && [ ! -s N.TXT ] || fail "N.TXT: expected TAPE's empty output, got $(shown N.TXT)"
    absent NMAX.TXT
    expect "volumes (no loop)" "" "$(volumes)"
    ;;
failing_catnext)
    # CATNEXT cannot write its batch: nothing after it runs.
    put TDIR0.TXT base; put TAPEDIR.TXT today; put ENTER.TXT WEEKLY; put N.TXT old
    mkdir CATNEXT2.BAT
    snapshot >"$t/before"
    turn
    expect "status (Path/File access error)" 75 "$status"
    has "in module CATNEXT"
    grep -q "CATNEXT failed with status $status" "$t/err" ||
        fail "expected 'CATNEXT failed with status $status' on stderr, got '$(cat "$t/err")'"
    snapshot >"$t/after"
    cmp -s "$t/before" "$t/after" ||
        fail "expected the files unchanged, got (< before, > after): $(diff "$t/before" "$t/after" | grep '^[<>]')"
    ;;
failing_volstep)
    # The volume's work removes the counter: VOLSTEP fails on volume 1.
    put TDIR0.TXT base; put ENTER.TXT WEEKLY
    VOLUME_WORK='rm N.TXT' turn
    expect "status (File not found)" 53 "$status"
    has "in module VOLSTEP"
    grep -q "VOLSTEP failed with status $status" "$t/err" ||
        fail "expected 'VOLSTEP failed with status $status' on stderr, got '$(cat "$t/err")'"
    expect volumes 1 "$(volumes)"
    [ -f NMAX.TXT ] || fail "NMAX.TXT: expected the limit left in place, got absent"
    absent N.TXT
    ;;
sample_cycle)
    status=0
    sh "$here/run_sample_cycle.sh" >"$t/out" 2>"$t/err" || status=$?
    ok
    for line in "turn 1: WEEKLY" "archived TAPEDIR.TXT as TDIR4.TXT" "volumes 1 2 3" \
                "turn 2: CHAINED" "archived TAPEDIR.TXT as TDIR5.TXT" "chain notice:" \
                "turn 3: BLANK" "no volumes" "turn 4: WEEKLY" "TAPEDIR.TXT restored from TDIR0.TXT"; do
        has "$line"
    done
    ;;
*)
    echo "usage: turn_test.sh CASE"; exit 2 ;;
esac

[ "$failures" -eq 0 ] && echo "PASS: $1" || echo "FAIL: $1 ($failures)"
[ "$failures" -eq 0 ]
