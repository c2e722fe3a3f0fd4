#!/bin/sh
# One turn of the catalogue cycle in the current directory (or in DIR):
#   listing -> CATNEXT -> CATNEXT2.BAT -> VOLSCAN -> per volume: work, VOLSTEP
# The first program that fails ends the turn with its exit status; the work
# files are left as that program left them.
#
# usage: driver.sh [DIR]
# CATALOG_BIN  folder of CATNEXT, VOLSCAN, VOLSTEP    (default: build/bin)
# OUTSIDE_BIN  folder of batchrun and TAPE            (default: build/outside/bin)
# TAPE_SETS    folder of the tape set files for TAPE  (default: samples/ here)
# VOLUME_WORK  command run for each volume, with the volume number as $1
set -eu
here=$(cd "$(dirname "$0")" && pwd)
CATALOG_BIN=${CATALOG_BIN:-$here/../build/bin}
OUTSIDE_BIN=${OUTSIDE_BIN:-$here/../build/outside/bin}
TAPE_SETS=${TAPE_SETS:-$here/samples}
export TAPE_SETS
[ $# -le 1 ] || { echo "usage: driver.sh [DIR]" >&2; exit 1; }
[ $# -eq 0 ] || cd "$1" || exit 1

step() {
    name=$1
    shift
    status=0
    "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "driver: $name failed with status $status; turn stopped" >&2
        exit "$status"
    fi
}

# VOLSCAN never removes an old CHAIN.TXT, so "written in this turn" means
# changed: a write moves its time stamp or changes its content.
chain_state() {
    if [ -f CHAIN.TXT ]; then ls -lni --full-time CHAIN.TXT; cksum <CHAIN.TXT; fi
}

# The counter in N.TXT, e.g. " 2 " CR LF.
counter() {
    tr -d ' \r\n' <N.TXT
}

sh "$here/dirlist.sh" >TDIRECT.WRK || exit 1
step CATNEXT "$CATALOG_BIN/CATNEXT"
step CATNEXT2.BAT env PATH="$OUTSIDE_BIN:$PATH" "$OUTSIDE_BIN/batchrun" CATNEXT2.BAT

before=$(chain_state)
step VOLSCAN "$CATALOG_BIN/VOLSCAN"
if [ -f CHAIN.TXT ] && [ "$(chain_state)" != "$before" ]; then
    tr -d '\r' <CHAIN.TXT
fi

while [ -f NMAX.TXT ]; do
    n=$(counter) || n=
    case $n in '' | *[!0-9]*) echo "driver: N.TXT holds no counter" >&2; exit 1 ;; esac
    echo "Volume $n handled"
    [ -z "${VOLUME_WORK:-}" ] || step "volume work" sh -c "$VOLUME_WORK" volume-work "$n"
    step VOLSTEP "$CATALOG_BIN/VOLSTEP"
    # A counter that stands still would loop for ever.
    if [ -f NMAX.TXT ] && [ "$(counter)" = "$n" ]; then
        echo "driver: VOLSTEP left the counter at $n; turn stopped" >&2
        exit 1
    fi
done
exit 0
