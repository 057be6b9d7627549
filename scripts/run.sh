#!/usr/bin/env bash
# Builds everything and starts the main program on the virtual board.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" "$root/build"
export KAV5_LINK=${KAV5_LINK:-vboard}
if [ -x "$root/build/debugger/kav5d" ]; then
  cd "$root/build/debugger" && exec ./kav5d "$@"
fi
# Until the debugger exists, the link demonstration stands in for it.
exec "$root/build/demo/link_demo" "$@"
