#!/usr/bin/env bash
# Configures and builds into a build folder: build.sh [DIR] [extra cmake args...]
# Warnings are errors here (KAV_WERROR), as in CI; a plain cmake build keeps
# them warnings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DKAV_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
