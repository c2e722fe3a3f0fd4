#!/bin/sh
# Builds everything and runs every test: the build that users run (optimised,
# static), the whole runs of the programs under memcheck in a dynamic build,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, short
# fuzz runs, and the DOS build, whose executables the program tables also run
# in DOSBox.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build-dos.sh
# BUILD_TESTING is named: scripts/cycle.sh may have configured build/ without the tests.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=ON \
  -DDOS_PROGRAM_DIR="$PWD/build-dos/bin"
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"

# memcheck cannot follow a static program: its runs get their own build.
cmake -S . -B build-memcheck -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATIC_PROGRAMS=OFF
ninja -C build-memcheck program_tests
ctest --test-dir build-memcheck --output-on-failure -j "$jobs" -R _under_memcheck_

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
ninja -C build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

tests/fuzz/run_fuzzers.sh "${FUZZ_SECONDS:-15}"
