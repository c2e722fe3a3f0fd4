#!/bin/sh
# Builds the fuzz targets with clang and runs each of them, all at once, for
# the given number of seconds, starting from its seed corpus:
#   tests/fuzz/run_fuzzers.sh 20            the short run
#   tests/fuzz/run_fuzzers.sh 600           the long run
#   tests/fuzz/run_fuzzers.sh 60 field_scanner number_text
# Needs clang 15 or later (older ones lack std::source_location) with its
# runtime libraries (Debian: clang-16 and libclang-rt-16-dev), cmake and ninja.
# The build goes to build-fuzz (FUZZ_BUILD_DIR to change it); each target's
# log, the inputs it found and any failing input go to build-fuzz/fuzz-runs.
# Exits non-zero when a target finds a failing input.
set -eu

seconds=${1:-20}
if [ $# -gt 0 ]; then shift; fi
targets=${*:-field_scanner text_to_number number_text volume_scanner volume_stepper archive_batch_generator}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
runs=$build/fuzz-runs

compiler=
for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++; do
  command -v "$candidate" >/dev/null 2>&1 || continue
  major=$("$candidate" -dumpversion | cut -d. -f1)
  if [ "$major" -ge 15 ]; then
    compiler=$(command -v "$candidate")
    break
  fi
done
if [ -z "$compiler" ]; then
  echo "run_fuzzers.sh: no clang++ 15 or later found (apt-get install clang-16 libclang-rt-16-dev)" >&2
  exit 2
fi

mkdir -p "$runs"
cmake -S "$root" -B "$build" -G Ninja -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DCMAKE_CXX_COMPILER="$compiler" >"$runs/configure.log" 2>&1 || { cat "$runs/configure.log" >&2; exit 2; }
fuzzers=
for target in $targets; do fuzzers="$fuzzers ${target}_fuzz"; done
# shellcheck disable=SC2086  # one word per target
ninja -C "$build" $fuzzers

for target in $targets; do
  mkdir -p "$runs/$target/found" "$runs/$target/failing"
  # New inputs go to the first folder; the seed corpus in the tree stays as it is.
  "$build/bin/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
    -artifact_prefix="$runs/$target/failing/" "$runs/$target/found" "$root/tests/fuzz/corpus/$target" \
    >"$runs/$target/log" 2>&1 &
  echo $! >"$runs/$target/pid"
done

failed=0
for target in $targets; do
  if wait "$(cat "$runs/$target/pid")"; then status=passed; else status=FAILED; failed=1; fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$runs/$target/log" | tail -n 1 || true)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$target/log")
  echo "$target: $status, ${executions:-?} executions; ${done_line:-no final line}"
  if [ "$status" = FAILED ]; then
    tail -n 40 "$runs/$target/log"
    ls "$runs/$target/failing"
  fi
done
exit "$failed"
