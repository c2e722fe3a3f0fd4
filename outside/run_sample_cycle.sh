#!/bin/sh
# Runs four turns of the catalogue cycle on the bundled tape sets in a
# scratch folder and tells what each turn did. KEEP=1 keeps the folder.
# Same settings as driver.sh (CATALOG_BIN, OUTSIDE_BIN).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export CATALOG_BIN="${CATALOG_BIN:-$here/../build/bin}"
export OUTSIDE_BIN="${OUTSIDE_BIN:-$here/../build/outside/bin}"
for p in "$CATALOG_BIN/CATNEXT" "$CATALOG_BIN/VOLSCAN" "$CATALOG_BIN/VOLSTEP" \
         "$OUTSIDE_BIN/batchrun" "$OUTSIDE_BIN/TAPE"; do
    [ -x "$p" ] || { echo "missing $p: build first (cmake -B build && cmake --build build)" >&2; exit 1; }
done

work=$(mktemp -d) || exit 1
if [ "${KEEP:-}" = 1 ]; then echo "scratch folder: $work (kept)"; else trap 'rm -rf "$work"' EXIT; fi
cd "$work" || exit 1

# Archives 0, 1 and 3 exist (2 was lost): the next one is 4.
printf 'Tape directory as first set up\r\n' >TDIR0.TXT
printf 'Archived directory 1\r\n' >TDIR1.TXT
printf 'Archived directory 3\r\n' >TDIR3.TXT
printf 'Directory of the last tape\r\n' >TAPEDIR.TXT
echo "start: $(echo *)"

# Each volume's work adds it to the new TAPEDIR.TXT, archived next turn.
export VOLUME_WORK='printf "Volume %s of %s catalogued\r\n" "$1" "$SET" >>TAPEDIR.TXT'
chain_state() { if [ -f CHAIN.TXT ]; then ls -lni --full-time CHAIN.TXT; cksum <CHAIN.TXT; fi; }

turn=0
for SET in WEEKLY CHAINED BLANK WEEKLY; do
    export SET
    turn=$((turn + 1))
    echo
    echo "turn $turn: $SET"
    printf '%s\r\n' "$SET" >ENTER.TXT
    had_tapedir=no
    [ -f TAPEDIR.TXT ] && had_tapedir=yes
    archives=$(echo TDIR*.TXT)
    chain=$(chain_state)

    status=0
    sh "$here/driver.sh" >turn.log 2>&1 || status=$?
    sed 's/^/  | /' turn.log
    [ "$status" -eq 0 ] || { echo "turn $turn stopped with status $status"; exit "$status"; }

    new=
    for archive in TDIR*.TXT; do
        case " $archives " in *" $archive "*) ;; *) new="$new${new:+ }$archive" ;; esac
    done
    if [ -n "$new" ]; then did="archived TAPEDIR.TXT as $new"
    elif [ "$had_tapedir" = no ]; then did="TAPEDIR.TXT restored from TDIR0.TXT"
    else did="nothing archived"
    fi
    vols=$(grep -o 'Volume [0-9]* handled' turn.log | tr -dc '0-9\n' | paste -sd ' ' -)
    if [ -n "$vols" ]; then did="$did; volumes $vols"; else did="$did; no volumes"; fi
    [ "$(chain_state)" = "$chain" ] || did="$did; chain notice: $(tr -d '\r' <CHAIN.TXT | head -n 1)"
    echo "  => $did"
done
rm -f turn.log
echo
echo "end: $(echo *)"
