#!/usr/bin/env bash
# Runs clang-tidy, with the checks of .clang-tidy, over the product's
# sources (not the tests, benchmarks or fuzz targets), with the compile
# commands of a build folder, as many files at once as there are
# processors:
#   tidy.sh [DIR]      DIR defaults to build (scripts/test.sh's build)
# Any finding fails it, and so does a run longer than KAV_TIDY_SECONDS
# (1200) seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:-$root/build}" && pwd)
if [ ! -f "$dir/compile_commands.json" ]; then
  echo "tidy: $dir/compile_commands.json not found: configure or build first (scripts/test.sh)" >&2
  exit 1
fi
bash "$root/scripts/setup.sh" --tidy
product='platform|vboard|COMMON|asmcore|helptexts|assembler|debugger|KAV5APPS|helpview|target'
# GCC's builds carry warning options that clang does not know.
timeout "${KAV_TIDY_SECONDS:-1200}" \
  run-clang-tidy -quiet -p "$dir" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  "^$root/($product)/.*\.cpp$"
