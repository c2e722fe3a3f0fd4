#!/bin/sh
# Builds everything and runs every test, with gcc and with clang:
#   release   what users run (gcc, optimised, static), and the DOS build,
#             whose executables the program tables also run in DOSBox
#   memcheck  gcc, dynamic: the whole runs of the programs under memcheck
#   sanitize  gcc, AddressSanitizer and UndefinedBehaviorSanitizer
#   clang     clang 16, dynamic: every test, memcheck included
#   fuzz      short runs of the libFuzzer targets (FUZZ_SECONDS, default 15)
# The builds run side by side, then the suites side by side; the terminal
# tests, which wait on a real terminal with timeouts, run last on their own.
# Each part's output is kept in build-logs/; a failed part's end is shown.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"

running=""
# start NAME COMMAND...: runs COMMAND in the background, its output in $logs/NAME.log.
start() {
  name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  running="$running $!:$name"
}
# finish: waits for what was started; shows the end of each failed part's log.
finish() {
  failed=""
  for job in $running; do
    wait "${job%%:*}" || failed="$failed ${job#*:}"
  done
  running=""
  for name in $failed; do
    echo "=== $name failed ($logs/$name.log):"
    tail -n 60 "$logs/$name.log"
  done
  [ -z "$failed" ]
}
# The closing line of each suite.
summary() {
  for name; do
    echo "$name: $(grep -E 'tests passed|tests failed' "$logs/$name.log" | tail -n 1)"
  done
}

build_release() {
  scripts/build-dos.sh
  cmake --preset release -DDOS_PROGRAM_DIR="$PWD/build-dos/bin"
  cmake --build --preset release
}
build() { cmake --preset "$1" && cmake --build --preset "$1"; }

echo "building: release (gcc, and the DOS build), memcheck (gcc), sanitize (gcc), clang"
start build-release build_release
start build-memcheck build memcheck
start build-sanitize build sanitize
start build-clang build clang
finish

# clang-tidy over the sources of the programs, both sides of the seam included.
tidy() {
  scripts/check_tidy.sh build-clang runtime posix volume_scanner volume_stepper archive_batch_generator outside
  scripts/check_tidy.sh build-dos dos
}

echo "testing: release, memcheck, sanitize, clang, clang-tidy; fuzzing ${FUZZ_SECONDS:-15} s a target"
start release ctest --preset release -j "$jobs" -LE terminal
start memcheck ctest --preset memcheck -j "$jobs"
start sanitize ctest --preset sanitize -j "$jobs" -LE terminal
start clang ctest --preset clang -j "$jobs" -LE terminal
start fuzz tests/fuzz/run_fuzzers.sh "${FUZZ_SECONDS:-15}"
start tidy tidy
status=0
finish || status=1
summary release memcheck sanitize clang
grep -E '^tidy: ' "$logs/tidy.log" || true
cat "$logs/fuzz.log" | grep -E '^[a-z_]+: (passed|FAILED)' || true

echo "testing in a terminal: release, sanitize, clang"
for preset in release sanitize clang; do
  ctest --preset "$preset" -j "$jobs" -L terminal >"$logs/terminal-$preset.log" 2>&1 || {
    status=1
    echo "=== terminal tests of $preset failed ($logs/terminal-$preset.log):"
    tail -n 60 "$logs/terminal-$preset.log"
  }
  summary "terminal-$preset"
done
exit "$status"
