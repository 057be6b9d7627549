#!/usr/bin/env bash
# Builds everything (what scripts/run.sh builds, and the tests, fuzz targets
# and benchmarks) as Release, warnings as errors, and runs every test; the
# fuzz targets replay their seeds. With --sanitize the build (Debug, no
# benchmarks) and the tests run under AddressSanitizer and
# UndefinedBehaviorSanitizer. Further arguments go to ctest, e.g.
# `test.sh -R kav5a` or `test.sh -LE fuzz` (CI: the seeds are replayed by
# scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=$root/build-asan
  bash "$root/scripts/build.sh" "$dir" -DKAV_SANITIZE=ON -DKAV_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=$root/build
  bash "$root/scripts/build.sh" "$dir"
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "$@"
