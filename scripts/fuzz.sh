#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build folder build-fuzz)
# and runs them:
#   fuzz.sh                    every target for KAV_FUZZ_SECONDS (10) seconds, as ctest
#   fuzz.sh NAME [SECONDS] [libFuzzer flags...]
#                              one target (tests/fuzz/NAME_fuzz.cpp) for SECONDS
#                              (default 3600), its finds kept in build-fuzz/tests/fuzz/corpus/NAME
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
bash "$root/scripts/setup.sh" --fuzz
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKAV_FUZZ_ENGINE=libfuzzer -DKAV_BENCH=OFF -DKAV_FUZZ_SECONDS="${KAV_FUZZ_SECONDS:-10}" >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ $# -eq 0 ]; then
  cmake --build "$dir" --target fuzz_all
  cd "$dir"
  ctest --output-on-failure -j "$(nproc)" -R '^fuzz_'
  exit
fi
name=$1
seconds=${2:-3600}
shift $(( $# > 1 ? 2 : 1 ))
cmake --build "$dir" --target "fuzz_$name"
found=$dir/tests/fuzz/corpus/$name
mkdir -p "$found"
exec "$dir/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
     -print_final_stats=1 -artifact_prefix="$dir/tests/fuzz/fuzz_$name-" "$@" \
     "$found" "$root/tests/fuzz/corpus/$name"
