#!/bin/sh
# Builds the programs and runs a few turns of the catalogue cycle on the
# bundled sample data, in a scratch folder outside the source tree. Needs
# only what building the programs needs: a build folder configured here
# leaves the tests out. One configured before, with any generator, is used
# as it is.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh programs
if [ ! -f build/CMakeCache.txt ]; then
  generator=${CMAKE_GENERATOR:-Ninja}
  cmake -S . -B build -G "$generator" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build build --target volume_scanner volume_stepper archive_batch_generator outside_batchrun outside_tape >/dev/null
exec sh outside/run_sample_cycle.sh
