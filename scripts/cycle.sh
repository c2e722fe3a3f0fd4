#!/bin/sh
# Builds the programs and runs a few turns of the catalogue cycle on the
# bundled sample data, in a scratch folder outside the source tree.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build volume_scanner volume_stepper archive_batch_generator outside_batchrun outside_tape >/dev/null
exec sh outside/run_sample_cycle.sh
