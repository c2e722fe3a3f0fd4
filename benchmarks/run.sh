#!/bin/sh
# Benchmarks of the three catalogue programs, built for Release in build-bench/.
#
#   1. Each program on the work files of a normal turn, beside an empty
#      statically linked program and beside its turn's floor (turn_floor.c:
#      only the system calls that the turn's work needs, in plain C); and on
#      its own in an empty folder (the start alone, in rounds that alternate
#      the two).                       Goals: the start's median within 1.3
#      times the empty program's, the turn within 1.15 times its floor's.
#   2. VOLSCAN on search listings of 1, 10 and 100 MB of four shapes (short
#      lines with commas, long lines without, and two of mostly volume lines:
#      wide ones without commas, narrow ones with), beside cat, the awk one-liner
#      by lines that a user would write, and an awk that splits fields as
#      VOLSCAN does.                   Goal, on 100 MB: at least 3 times faster
#      than awk by lines, within 10 times cat; time growing linearly (judged
#      in 4. when valgrind is there).
#   3. Peak memory of VOLSCAN on a 1 KB and on a 1 GB listing, the median
#      of several runs.                Goal: the same within 256 KB.
#   4. When valgrind is there: VOLSCAN's instructions per field and per
#      further MB, figures that the load of a shared machine does not move.
#                                      Goal: the same per MB within 1 %.
#   The goals' ratios of times come from rounds: short hyperfine runs of the
#   two commands, in turn in either order, and the median of the rounds' ratios.
#
# Needs (Debian packages): cmake, ninja-build, g++, libc6-dev (static libc for
# the baseline), gtest (libgtest-dev, for configuring outside/), hyperfine,
# time (GNU time at /usr/bin/time), jq (reads hyperfine's JSON), mawk (the awk
# peer, named: GNU awk is 2 to 3 times slower on this job and would flatter VOLSCAN).
# Installs nothing.
#
# usage: benchmarks/run.sh
# RESULTS    folder for the hyperfine JSON and Markdown and the summary
#            (default: a new folder under ${TMPDIR:-/tmp})
# BENCH_BIN  folder of other builds of CATNEXT, VOLSCAN and VOLSTEP to measure
#            instead of build-bench/bin (to try a change before it lands)
# KEEP=1     keeps the scratch folder (work file snapshots, listings but the
#            1 GB one) for a closer look
# Scratch files, the 1 GB listing among them, go to a temporary folder that is
# removed at the end. The whole run takes a few minutes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
bin=${BENCH_BIN:-$build/bin}
outside_bin=$build/outside/bin
tmp=${TMPDIR:-/tmp}

die() { echo "benchmarks: $*" >&2; exit 1; }

for tool in hyperfine jq cmake ninja cc mawk; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is missing (Debian: apt-get install hyperfine jq cmake ninja-build gcc g++ libc6-dev mawk)"
done
/usr/bin/time -f %M true >/dev/null 2>&1 || die "GNU time is missing at /usr/bin/time (Debian: apt-get install time)"
# hyperfine -N splits its commands at blanks.
case "$root$tmp$bin" in *[[:space:]]*) die "the source folder, TMPDIR and BENCH_BIN must not contain blanks" ;; esac

RESULTS=${RESULTS:-$(mktemp -d "$tmp/catalogue-bench.XXXXXX")}
mkdir -p "$RESULTS"
scratch=$(mktemp -d "$tmp/catalogue-bench-work.XXXXXX")
if [ "${KEEP:-}" = 1 ]; then
    trap 'rm -f "$scratch/listing-1g.txt"; echo "scratch folder kept: $scratch"' EXIT INT TERM
else
    trap 'rm -rf "$scratch"' EXIT INT TERM
fi
log=$RESULTS/hyperfine.log
: >"$log"
summary=$RESULTS/summary.txt
: >"$summary"

load_at_start=$(cut -d ' ' -f 1-3 /proc/loadavg)

# --- Build ------------------------------------------------------------------

echo "building (Release) in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$RESULTS/build.log" 2>&1 ||
    die "cmake failed, see $RESULTS/build.log"
ninja -C "$build" volume_scanner volume_stepper archive_batch_generator outside_batchrun outside_tape \
    >>"$RESULTS/build.log" 2>&1 || die "build failed, see $RESULTS/build.log"
empty=$scratch/empty
cc -static -O2 -o "$empty" "$root/benchmarks/empty.c" || die "cannot link a static program (Debian: libc6-dev)"
# The same, linked as the programs are: what a static PIE's own start costs.
empty_pie=$scratch/empty-pie
cc -static-pie -O2 -o "$empty_pie" "$root/benchmarks/empty.c" || die "cannot link a static PIE program"
floor=$scratch/turn-floor
cc -static-pie -O2 -o "$floor" "$root/benchmarks/turn_floor.c" || die "cannot link the turn's floor"

# --- Helpers ----------------------------------------------------------------

# The hyperfine median of the K-th command (from 0) in a JSON export, in seconds.
median() { jq -r ".results[$2].median" "$1"; }
# The P-th percentile of the times of the K-th command, in seconds.
percentile() {
    jq -r ".results[$2].times | sort | .[([(length * $3 / 100 | floor) - 1, 0] | max)]" "$1"
}
# The median of the figures on standard input, blank- or line-separated.
middle() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }
# Arithmetic on figures: calc 'a / b' A B.
calc() { awk -v a="$2" -v b="${3:-0}" "BEGIN { printf \"%.2f\", $1 }"; }
is_true() { awk -v a="$2" -v b="$3" "BEGIN { exit !($1) }"; }
# One line of the summary table: goal, figure, then whether CONDITION holds
# for A and B: goal GOAL FIGURE CONDITION A B.
goal() {
    if is_true "$3" "$4" "$5"; then result=met; else result="NOT MET"; fi
    printf '%-52s %-24s %s\n' "$1" "$2" "$result" >>"$summary"
}
# figure NAME FIGURE: a line of the summary without a goal.
figure() { printf '%-52s %-24s %s\n' "$1" "$2" "(no goal)" >>"$summary"; }
bench() { hyperfine -N --style basic "$@" >>"$log" 2>&1 || die "hyperfine failed, see $log"; }

# in_rounds TAG ROUNDS RUNS NAME_A CMD_A PREP_A NAME_B CMD_B PREP_B [OPTION...]:
# times A and B in ROUNDS short hyperfine runs, each in the other order than
# the last, and prints the median of the rounds' ratios B / A. PREP_A and
# PREP_B, both empty or both given, run before every run of their command. A
# shared machine's speed drifts by more than the difference sought, and it
# drifts between one hyperfine command and the next: runs close together in
# time are what can be compared. Each round's medians, A's then B's, go to a
# line of $RESULTS/TAG.txt.
in_rounds() {
    tag=$1 rounds=$2 runs=$3 name_a=$4 cmd_a=$5 prep_a=$6 name_b=$7 cmd_b=$8 prep_b=$9
    shift 9
    ratios=""
    round=1
    : >"$RESULTS/$tag.txt"
    while [ "$round" -le "$rounds" ]; do
        json=$RESULTS/$tag-$round.json
        if [ $((round % 2)) = 1 ]; then
            one_round "$json" "$runs" "$name_a" "$cmd_a" "$prep_a" "$name_b" "$cmd_b" "$prep_b" "$@"
            a=$(median "$json" 0) b=$(median "$json" 1)
        else
            one_round "$json" "$runs" "$name_b" "$cmd_b" "$prep_b" "$name_a" "$cmd_a" "$prep_a" "$@"
            b=$(median "$json" 0) a=$(median "$json" 1)
        fi
        ratios="$ratios $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", b / a }')"
        echo "$a $b" >>"$RESULTS/$tag.txt"
        round=$((round + 1))
    done
    echo "$ratios" | middle
}
# one_round JSON RUNS NAME_1 CMD_1 PREP_1 NAME_2 CMD_2 PREP_2 [OPTION...]
one_round() {
    json=$1 runs=$2 name_1=$3 cmd_1=$4 prep_1=$5 name_2=$6 cmd_2=$7 prep_2=$8
    shift 8
    if [ -n "$prep_1" ]; then set -- "$@" --prepare "$prep_1" --prepare "$prep_2"; fi
    bench --runs "$runs" "$@" --export-json "$json" -n "$name_1" "$cmd_1" -n "$name_2" "$cmd_2"
}
# The median over the rounds of TAG of (B - A) / DIVISOR, in ms.
round_step() { awk -v d="$2" '{ print ($2 - $1) * 1000 / d }' "$RESULTS/$1.txt" | middle; }
# The lowest and highest ratio of the rounds of TAG, as "low..high".
round_spread() { awk '{ r = $2 / $1; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r } END { printf "%.2f..%.2f", lo, hi }' "$RESULTS/$1.txt"; }

# fresh SNAPSHOT [LISTING]: run before every timed run, so that each starts on
# the same files. LISTING becomes N.TXT as a hard link, so that a 100 MB
# listing costs no copy; VOLSCAN deletes N.TXT before it writes its counter,
# which only removes the link (checked after each benchmark).
fresh=$scratch/fresh.sh
cat >"$fresh" <<'EOF'
find . -mindepth 1 -delete
cp -p "$1"/* .
[ $# -lt 2 ] || ln -f "$2" N.TXT
EOF
run=$scratch/run
mkdir "$run"
snapshot() { mkdir "$scratch/$1" && cp -p ./* "$scratch/$1"; }

# --- 1. Each program on the work files of a normal turn ----------------------

# A second turn of outside/run_sample_cycle.sh (archives 0, 1 and 3, the
# three-volume weekly tape), so that the work files of the first are there as
# in any later turn: CATNEXT2.BAT is rewritten, not created. Each program's
# input is what the programs before it left.
mkdir "$scratch/turn"
cd "$scratch/turn"
printf 'Tape directory as first set up\r\n' >TDIR0.TXT
printf 'Archived directory 1\r\n' >TDIR1.TXT
printf 'Archived directory 3\r\n' >TDIR3.TXT
printf 'Directory of the last tape\r\n' >TAPEDIR.TXT
printf 'WEEKLY\r\n' >ENTER.TXT
CATALOG_BIN=$bin OUTSIDE_BIN=$outside_bin \
    VOLUME_WORK='printf "Volume %s catalogued\r\n" "$1" >>TAPEDIR.TXT' \
    sh "$root/outside/driver.sh" >"$RESULTS/first-turn.log" 2>&1 ||
    die "the first turn failed, see $RESULTS/first-turn.log"
sh "$root/outside/dirlist.sh" >TDIRECT.WRK
snapshot before-CATNEXT
"$bin/CATNEXT"
TAPE_SETS=$root/outside/samples PATH="$outside_bin:$PATH" "$outside_bin/batchrun" CATNEXT2.BAT >/dev/null
snapshot before-VOLSCAN
"$bin/VOLSCAN"
snapshot before-VOLSTEP
[ "$(cat NMAX.TXT)" = "$(printf ' 4 \r')" ] || die "the sample turn went wrong: NMAX.TXT is not the limit 4"
"$bin/VOLSTEP"
snapshot after-VOLSTEP
[ -f "$scratch/before-CATNEXT/CATNEXT2.BAT" ] || die "the sample turn went wrong: no CATNEXT2.BAT from the first turn"

# The floor of each turn: the steps of turn_floor.c that make the same
# files as the program, of the same sizes (which the snapshot after the
# program gives). Necessary: the reads, the cut of a file that is rewritten,
# the writes, one look at a file's attributes before it is deleted, and the
# folder's listing before a file is created, since a case-blind lookup must
# look when the exact name is missing.
size_in() { wc -c <"$scratch/$1/$2" | tr -d ' '; }
floor_steps() {
    case $1 in
    CATNEXT) echo "read:TDIRECT.WRK rewrite:CATNEXT2.BAT:$(size_in before-VOLSCAN CATNEXT2.BAT)" ;;
    VOLSCAN) echo "read:N.TXT create:NMAX.TXT:$(size_in before-VOLSTEP NMAX.TXT) delete:N.TXT" \
        "create:N.TXT:$(size_in before-VOLSTEP N.TXT) delete:TAPEDIR.TXT" ;;
    VOLSTEP) echo "read-once:N.TXT rewrite:N.TXT:$(size_in after-VOLSTEP N.TXT) read-once:NMAX.TXT" ;;
    esac
}
# The names and sizes of the files that COMMAND leaves from the snapshot before PROGRAM.
files_after() {  # files_after PROGRAM COMMAND...
    program=$1
    shift
    sh "$fresh" "$scratch/before-$program"
    "$@" >/dev/null || die "$* failed on the files before $program"
    find . -type f -printf '%f %s\n' | sort
}

echo
echo "1. one run on the work files of a normal turn (300 runs, ms)"
printf '   %-8s %8s %8s %8s %22s %14s\n' '' median p10 p90 'median / empty median' '/ floor median'

cd "$run"
turn_ratios=""
for program in CATNEXT VOLSCAN VOLSTEP; do
    # shellcheck disable=SC2046 # the steps are words
    [ "$(files_after "$program" "$floor" $(floor_steps "$program"))" = "$(files_after "$program" "$bin/$program")" ] ||
        die "the floor of $program's turn leaves other files than $program"
    floor_command="$floor $(floor_steps "$program")"
    bench --warmup 30 --runs 300 \
        --export-json "$RESULTS/turn-$program.json" --export-markdown "$RESULTS/turn-$program.md" \
        --prepare "sh $fresh $scratch/before-$program" --prepare "sh $fresh $scratch/before-$program" \
        --prepare "sh $fresh $scratch/before-$program" \
        -n empty "$empty" -n floor "$floor_command" -n "$program" "$bin/$program"
    json=$RESULTS/turn-$program.json
    b=$(median "$json" 0)
    f=$(median "$json" 1)
    t=$(median "$json" 2)
    printf '   %-8s %8s %8s %8s\n' empty "$(calc 'a * 1000' "$b")" \
        "$(calc 'a * 1000' "$(percentile "$json" 0 10)")" "$(calc 'a * 1000' "$(percentile "$json" 0 90)")"
    printf '   %-8s %8s %8s %8s %22s\n' floor "$(calc 'a * 1000' "$f")" \
        "$(calc 'a * 1000' "$(percentile "$json" 1 10)")" "$(calc 'a * 1000' "$(percentile "$json" 1 90)")" \
        "$(calc 'a / b' "$f" "$b")"
    printf '   %-8s %8s %8s %8s %22s %14s\n' "$program" "$(calc 'a * 1000' "$t")" \
        "$(calc 'a * 1000' "$(percentile "$json" 2 10)")" "$(calc 'a * 1000' "$(percentile "$json" 2 90)")" \
        "$(calc 'a / b' "$t" "$b")" "$(calc 'a / b' "$t" "$f")"
    goal "$program on a normal turn within 1.3 x empty" "$(calc 'a / b' "$t" "$b") x" 'a <= 1.3 * b' "$t" "$b"
    # A turn and its floor differ by a fraction of a millisecond, less than
    # the drift from one command's 300 runs to the next's: the goal compares
    # them in rounds.
    prepare="sh $fresh $scratch/before-$program"
    by_floor=$(in_rounds "floor-$program" 16 20 floor "$floor_command" "$prepare" "$program" "$bin/$program" "$prepare" \
        --warmup 5)
    turn_ratios="$turn_ratios   $program / its floor, median of rounds: $(calc a "$by_floor") ($(round_spread "floor-$program"))
"
    goal "$program on a normal turn within 1.15 x its floor" "$(calc a "$by_floor") x" 'a <= 1.15' "$by_floor" 0
done
printf '%s' "$turn_ratios"

# The start alone: in an empty folder each program stops at its first open
# ("File not found"): the frame's start-up, one failed open, the report and
# the end, without the file system's work of a turn (truncating and
# rewriting a work file costs ext4 more than the program itself). A start
# takes about a millisecond, so it is timed in many short rounds.
rounds=24
echo
echo "1b. the start alone, in an empty folder ($rounds rounds of 40 runs, ms)"
printf '   %-8s %8s %8s %22s %16s\n' '' median empty 'median round ratio' 'rounds from..to'
mkdir "$scratch/empty-folder"
cd "$scratch/empty-folder"
# start_row NAME TAG RATIO: a line of the table from the rounds of TAG.
start_row() {
    printf '   %-8s %8s %8s %22s %16s\n' "$1" "$(calc 'a * 1000' "$(cut -d ' ' -f 2 "$RESULTS/$2.txt" | middle)")" \
        "$(calc 'a * 1000' "$(cut -d ' ' -f 1 "$RESULTS/$2.txt" | middle)")" "$(calc a "$3")" "$(round_spread "$2")"
}
for program in CATNEXT VOLSCAN VOLSTEP; do
    # -i: the run ends with the RunError's number by design.
    ratio=$(in_rounds "start-$program" "$rounds" 40 empty "$empty" "" "$program" "$bin/$program" "" --warmup 10 -i)
    start_row "$program" "start-$program" "$ratio"
    goal "$program start within 1.3 x empty" "$(calc a "$ratio") x" 'a <= 1.3' "$ratio" 0
done
ratio=$(in_rounds start-empty-pie "$rounds" 40 empty "$empty" "" "empty PIE" "$empty_pie" "" --warmup 10)
start_row "empty PIE" start-empty-pie "$ratio"
[ -z "$(ls -A)" ] || die "a program left files in the empty folder"

# --- 2. VOLSCAN on large listings ---------------------------------------------

# Four listing shapes of exactly 1 MiB each, the volumes numbered round 1-999
# in columns 9-12; text lines fill each to the end. Two are made of tape
# sets: a header, twelve volumes, a chained volume and a count.
#   short:  lines of 40 bytes on average, a comma in every set's second line;
#   long:   lines of 58 bytes, no comma anywhere.
# Two are mostly volumes: in every ten lines eight volumes, a chained volume
# and a file line.
#   wide:   lines of 58 bytes, no comma anywhere;
#   narrow: lines of 30 bytes on average, three commas in each file line
#           (1.3 fields a line).
make_listing() {  # make_listing SHAPE
    awk -v shape="$1" 'BEGIN {
        left = 1048576
        for (set = 1; ; set++) {
            if (shape == "wide" || shape == "narrow") {
                b = ""
                for (i = 1; i <= 8; i++) {
                    v = v % 999 + 1
                    if (shape == "wide") b = b sprintf("%-56s\r\n", sprintf("Volume #%3d  Backup of drive %s:\\ taken 12-20-26 10:%02da", v, i % 2 ? "C" : "D", i))
                    else b = b sprintf("Volume #%3d  Disk %s: 10:%02da\r\n", v, i % 2 ? "C" : "D", i)
                }
                if (shape == "wide") {
                    b = b sprintf("%-56s\r\n", sprintf("Volume #%3d -- Chained Volume.  Continued on the next", v % 999 + 1))
                    b = b sprintf("%-56s\r\n", sprintf("    \\DATA\\WEEKLY\\REPORT%02d.TXT   12-20-26  10:%02da  20480", set % 100, set % 60))
                } else {
                    b = b sprintf("Volume #%3d -- Chained Volume.\r\n", v % 999 + 1)
                    b = b sprintf("RPT%02d.TXT,20480,12-20-26,10:%02da\r\n", set % 100, set % 60)
                }
            } else if (shape == "short") {
                b = sprintf("TAPE search of tape set SET%d\r\nBackup of drives C: and D:, set %d, 13 volumes\r\n\r\n", set, set)
                for (i = 1; i <= 12; i++) {
                    v = v % 999 + 1
                    b = b sprintf("Volume #%3d  Backup of %s:\\ 12-20-26 10:%02da\r\n", v, i % 2 ? "C" : "D", i)
                }
                b = b sprintf("Volume #%3d -- Chained Volume.\r\n   12 volume(s) on tape, 1 chained\r\n", v % 999 + 1)
            } else {
                b = sprintf("%-56s\r\n", sprintf("TAPE search of tape set SET%d on the weekly shelf", set))
                for (i = 1; i <= 12; i++) {
                    v = v % 999 + 1
                    b = b sprintf("%-56s\r\n", sprintf("Volume #%3d  Backup of drive %s:\\ taken 12-20-26 10:%02da", v, i % 2 ? "C" : "D", i))
                }
                b = b sprintf("%-56s\r\n", sprintf("Volume #%3d -- Chained Volume.  Continued on the next", v % 999 + 1))
                b = b sprintf("%-56s\r\n", "   12 volume(s) on tape and 1 chained volume in the set")
            }
            if (length(b) > left) break
            printf "%s", b
            left -= length(b)
        }
        while (left > 0) {
            n = left > 82 ? (shape == "short" ? 80 : shape == "narrow" ? 28 : 56) : left - 2
            if (left - n - 2 == 1) n--
            line = ""
            while (length(line) < n) line = line "Other text. "
            printf "%s\r\n", substr(line, 1, n)
            left -= n + 2
        }
    }'
}
shapes="short long wide narrow"
repeat() { i=0; while [ "$i" -lt "$2" ]; do cat "$1"; i=$((i + 1)); done; }
mkdir "$scratch/tape"
printf 'Directory of the last tape\r\n' >"$scratch/tape/TAPEDIR.TXT"

# The peers, each printing the highest volume number and the chain count.
# By lines: what a user would write for these listings.
# shellcheck disable=SC2016
by_lines='index($0,"Chain")>=5{c++;next} substr($0,1,8)=="Volume #"{v=substr($0,9,4)+0;if(v>m)m=v} END{print m+0, c+0}'
# By fields: the same scan, fields ending at CR LF or a comma, leading blanks removed.
# shellcheck disable=SC2016
by_fields='BEGIN { RS = "\r\n|," } { sub(/^[ \t\n]+/, "") } index($0, "Chain") >= 5 { c++; next } substr($0, 1, 8) == "Volume #" && substr($0, 9, 4) + 0 > m { m = substr($0, 9, 4) + 0 } END { print m + 0, c + 0 }'
# The awk that runs as the peer, as it names itself.
awk_name=$(mawk -W version 2>&1 | head -n 1)

echo
echo "2. VOLSCAN on large listings, beside cat and mawk by lines and by fields; median, ms"
echo "   awk: $(command -v mawk): $awk_name"
printf '   %-5s %4s %8s %9s %9s %8s %11s %12s %10s\n' shape MB cat 'awk lines' 'awk flds' VOLSCAN 'lines/VOLSC' 'fields/VOLSC' 'VOLSC/cat'
cd "$run"
for shape in $shapes; do
    make_listing "$shape" >"$scratch/listing-1.txt"
    [ "$(wc -c <"$scratch/listing-1.txt")" -eq 1048576 ] || die "the 1 MiB $shape listing has the wrong size"
    repeat "$scratch/listing-1.txt" 10 >"$scratch/listing-10.txt"
    repeat "$scratch/listing-10.txt" 10 >"$scratch/listing-100.txt"
    for mb in 1 10 100; do
        listing=$scratch/listing-$mb.txt
        json=$RESULTS/scan-$shape-$mb.json
        case $mb in 1) runs=30 ;; 10) runs=15 ;; *) runs=5 ;; esac
        bench --warmup 1 --runs "$runs" --export-json "$json" --export-markdown "$RESULTS/scan-$shape-$mb.md" \
            --prepare "sh $fresh $scratch/tape $listing" \
            -n cat "cat N.TXT" -n "awk by lines" "mawk '$by_lines' N.TXT" \
            -n "awk by fields" "mawk '$by_fields' N.TXT" -n VOLSCAN "$bin/VOLSCAN"
        [ "$(wc -c <"$listing")" -eq $((mb * 1048576)) ] || die "VOLSCAN changed the listing it read"
        # All three must find the same limit, or the comparison means nothing.
        sh "$fresh" "$scratch/tape" "$listing"
        lines_max=$(mawk "$by_lines" N.TXT | cut -d ' ' -f 1)
        fields_max=$(mawk "$by_fields" N.TXT | cut -d ' ' -f 1)
        "$bin/VOLSCAN"
        scanned=$(tr -d ' \r\n' <NMAX.TXT)
        [ "$scanned" = $((lines_max + 1)) ] && [ "$scanned" = $((fields_max + 1)) ] ||
            die "VOLSCAN ($scanned) and awk ($lines_max + 1, $fields_max + 1) disagree on the $mb MB $shape listing"
        c=$(median "$json" 0)
        l=$(median "$json" 1)
        f=$(median "$json" 2)
        v=$(median "$json" 3)
        printf '   %-5s %4d %8s %9s %9s %8s %11s %12s %10s\n' "$shape" "$mb" "$(calc 'a * 1000' "$c")" \
            "$(calc 'a * 1000' "$l")" "$(calc 'a * 1000' "$f")" "$(calc 'a * 1000' "$v")" \
            "$(calc 'a / b' "$l" "$v")" "$(calc 'a / b' "$f" "$v")" "$(calc 'a / b' "$v" "$c")"
        if [ "$mb" = 100 ]; then
            # The goals compare runs close together in time, in rounds.
            prepare="sh $fresh $scratch/tape $listing"
            by_awk=$(in_rounds "awk-$shape" 6 3 VOLSCAN "$bin/VOLSCAN" "$prepare" \
                "awk by lines" "mawk '$by_lines' N.TXT" "$prepare")
            by_cat=$(in_rounds "cat-$shape" 12 3 cat "cat N.TXT" "$prepare" VOLSCAN "$bin/VOLSCAN" "$prepare")
            echo "   $shape, 100 MB, median of rounds: awk by lines/VOLSCAN $(calc a "$by_awk")" \
                "($(round_spread "awk-$shape")), VOLSCAN/cat $(calc a "$by_cat") ($(round_spread "cat-$shape"))"
            goal "VOLSCAN 3 x faster than awk by lines, 100 MB $shape" "awk/VOLSCAN $(calc a "$by_awk")" \
                'a >= 3' "$by_awk" 0
            goal "VOLSCAN within 10 x cat, 100 MB $shape" "VOLSCAN/cat $(calc a "$by_cat")" 'a <= 10' "$by_cat" 0
        fi
    done
    # Linear: the cost of each further MB from 1 to 10 MB and from 10 to 100 MB
    # agree within 25 % (start-up is in the 1 MB figure, not in the slopes),
    # each from rounds of the two sizes.
    : "$(in_rounds "linear-$shape-low" 10 5 "1 MB" "$bin/VOLSCAN" "sh $fresh $scratch/tape $scratch/listing-1.txt" \
        "10 MB" "$bin/VOLSCAN" "sh $fresh $scratch/tape $scratch/listing-10.txt")"
    : "$(in_rounds "linear-$shape-high" 6 3 "10 MB" "$bin/VOLSCAN" "sh $fresh $scratch/tape $scratch/listing-10.txt" \
        "100 MB" "$bin/VOLSCAN" "sh $fresh $scratch/tape $scratch/listing-100.txt")"
    slope_low=$(calc a "$(round_step "linear-$shape-low" 9)")
    slope_high=$(calc a "$(round_step "linear-$shape-high" 90)")
    echo "   $shape: VOLSCAN ms per further MB, median of rounds: $slope_low from 1 to 10 MB, $slope_high from 10 to 100 MB"
    # With valgrind the instructions decide (part 4): these slopes moved by
    # a third from one run of this script to the next.
    if ! command -v valgrind >/dev/null 2>&1; then
        goal "VOLSCAN time linear in the listing, $shape" "$slope_low / $slope_high ms/MB" \
            'b <= 1.25 * a && a <= 1.25 * b' "$slope_low" "$slope_high"
    fi
    mv "$scratch/listing-1.txt" "$scratch/listing-$shape-1.txt"
    mv "$scratch/listing-10.txt" "$scratch/listing-$shape-10.txt"
    mv "$scratch/listing-100.txt" "$scratch/listing-$shape-100.txt"
done

# --- 3. Peak memory -----------------------------------------------------------

echo
echo "3. peak memory of VOLSCAN (GNU time %M, median of runs, KB)"
awk '{ n += length($0) + 1; if (n > 1024) exit; print }' "$scratch/listing-short-1.txt" >"$scratch/listing-1k.txt"
# peak LISTING RUNS: the median of RUNS runs' peak RSS. It moves by 100 KB
# from run to run on the same listing: the program's own pages that the
# kernel maps around each one touched count in it too.
peak() {
    i=0
    : >"$scratch/peaks"
    while [ "$i" -lt "$2" ]; do
        sh "$fresh" "$scratch/tape" "$1"
        /usr/bin/time -f %M -o "$scratch/rss" "$bin/VOLSCAN" >/dev/null || die "VOLSCAN failed on $1"
        cat "$scratch/rss" >>"$scratch/peaks"
        i=$((i + 1))
    done
    middle <"$scratch/peaks"
}
cd "$run"
small=$(peak "$scratch/listing-1k.txt" 7)
echo "   1 KB listing ($(wc -c <"$scratch/listing-1k.txt") bytes): $small"
free_kb=$(df -Pk "$scratch" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -gt 1300000 ]; then
    # 1 GiB: 16 copies make 16 MiB, 64 of those the whole.
    repeat "$scratch/listing-short-1.txt" 16 >"$scratch/listing-16.txt"
    repeat "$scratch/listing-16.txt" 64 >"$scratch/listing-1g.txt"
    rm -f "$scratch/listing-16.txt"
    big=$(peak "$scratch/listing-1g.txt" 3)
    rm -f "$scratch/listing-1g.txt" N.TXT
    echo "   1 GB listing: $big"
    echo "   difference: $((big - small)) KB"
    goal "VOLSCAN peak memory 1 GB vs 1 KB within 256 KB" "$small / $big KB" \
        'b - a <= 256 && a - b <= 256' "$small" "$big"
else
    echo "   1 GB listing: skipped, less than 1.3 GB free in $scratch"
    printf '%-52s %-24s %s\n' "VOLSCAN peak memory 1 GB vs 1 KB within 256 KB" "not measured" "NOT MET" >>"$summary"
fi

# --- 4. Instructions per field, which the machine's load does not change ------

if command -v valgrind >/dev/null 2>&1; then
    echo
    echo "4. instructions of VOLSCAN (callgrind), per field of the 1 MB listings and per further MB"
    cd "$run"
    instructions() {  # instructions LISTING
        sh "$fresh" "$scratch/tape" "$1"
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/VOLSCAN" >/dev/null 2>"$scratch/callgrind.log" ||
            die "VOLSCAN failed under callgrind, see $scratch/callgrind.log"
        sed -n 's/.*refs: *//p' "$scratch/callgrind.log" | tr -d ,
    }
    for shape in $shapes; do
        fields=$(mawk 'BEGIN { RS = "\r\n|," } END { print NR }' "$scratch/listing-$shape-1.txt")
        i1=$(instructions "$scratch/listing-$shape-1.txt")
        i10=$(instructions "$scratch/listing-$shape-10.txt")
        i100=$(instructions "$scratch/listing-$shape-100.txt")
        low=$(calc '(b - a) / 9 / 1000' "$i1" "$i10")
        high=$(calc '(b - a) / 90 / 1000' "$i10" "$i100")
        figure "VOLSCAN instructions per field, $shape lines" "$(calc 'a / b' "$i1" "$fields")"
        echo "   $shape: $i1 instructions, $fields fields: $(calc 'a / b' "$i1" "$fields") a field;" \
            "thousands per further MB: $low from 1 to 10 MB, $high from 10 to 100 MB"
        goal "VOLSCAN instructions linear in the listing, $shape" "$low / $high k/MB" \
            'b <= 1.01 * a && a <= 1.01 * b' "$low" "$high"
    done
fi
rm -f "$scratch"/listing-*-1.txt "$scratch"/listing-*-10.txt "$scratch"/listing-*-100.txt

# --- Summary ------------------------------------------------------------------

echo
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), Linux $(uname -r)"
echo "awk peer: $awk_name"
echo "load average: $load_at_start at the start, $(cut -d ' ' -f 1-3 /proc/loadavg) at the end (figures move with it)"
echo
printf '%-52s %-24s %s\n' goal figure result
cat "$summary"
echo
echo "results: $RESULTS"
