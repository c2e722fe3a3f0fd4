#!/bin/sh
# Builds the DOS executables (real mode, 386 or later) into build-dos/bin/,
# through cmake/dos-toolchain.cmake, from Debian packages only.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-dos -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
ninja -C build-dos
