#!/usr/bin/env bash
# Builds everything and starts the debugger on the virtual board. The first
# run boots the board's kernel; later runs find it resident.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$root/build"
export KAV5_LINK=${KAV5_LINK:-vboard}
cd "$root/build/debugger" && exec ./kav5d "$@"
