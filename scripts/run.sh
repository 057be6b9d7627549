#!/usr/bin/env bash
# Builds everything and starts the main program on the virtual board.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$root/build"
export KAV5_LINK=${KAV5_LINK:-vboard}
if [ -x "$root/build/debugger/kav5d" ]; then
  cd "$root/build/debugger" && exec ./kav5d "$@"
fi
# Until the debugger exists, the command-line loader stands in for it: it
# loads the sample program onto the virtual board and starts it. The first
# run boots the board's kernel; later runs find it resident.
cd "$root/build/KAV5APPS" && exec ./kav5load SAMPLE "$@"
