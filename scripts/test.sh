#!/usr/bin/env bash
# Builds everything (what scripts/run.sh builds, and the tests, fuzz targets
# and benchmarks) and runs every test. With --sanitize the build and the
# tests run under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  dir=$root/build-asan
  bash "$root/scripts/build.sh" "$dir" -DKAV_SANITIZE=ON -DKAV_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DKAV_FUZZ_SECONDS=5
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=$root/build
  bash "$root/scripts/build.sh" "$dir"
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
