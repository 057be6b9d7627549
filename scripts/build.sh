#!/usr/bin/env bash
# Configures and builds into a build folder:
#   build.sh [DIR] [--target NAME]... [extra cmake args...]
# Without a target everything is built; scripts/run.sh builds the target
# "programs" alone. The build is a Release build unless the arguments name
# another type, and warnings are errors here (KAV_WERROR), as in CI; a plain
# cmake build keeps them warnings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ] && [ $# -gt 1 ]; then
    targets+=(--target "$2")
    shift 2
  else
    cmake_args+=("$1")
    shift
  fi
done
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAV_WERROR=ON "${cmake_args[@]}" >/dev/null
cmake --build "$dir" "${targets[@]}"
