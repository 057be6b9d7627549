#!/usr/bin/env bash
# Builds what running needs (the programs, the kernel and the target
# programs; the tests are built by scripts/test.sh) and starts the debugger
# on the virtual board in build/KAV5APPS, the folder that holds the sample
# program and the target programs with their sources. The first run boots
# the board's kernel; later runs find it resident.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A terminal too small for the debugger is told now, not after the build.
# The debugger sizes its screen only when both ends are a terminal; a size
# of 0 is one the terminal does not tell.
if [ -t 0 ] && [ -t 1 ] && [ "${KAV5_CONSOLE:-}" != script ] && size=$(stty size 2>/dev/null); then
  read -r rows cols <<<"$size"
  if [ "$rows" -gt 0 ] && [ "$cols" -gt 0 ] && { [ "$rows" -lt 25 ] || [ "$cols" -lt 80 ]; }; then
    echo "The debugger needs a terminal of at least 80 columns and 25 rows; this one has $cols columns" \
         "and $rows rows. Make it larger and run scripts/run.sh again." >&2
    exit 1
  fi
fi
bash "$root/scripts/build.sh" "$root/build" --target programs
# The virtual board, of the kind the debugger's switches ask for (K52, or a
# K51 without it), unless the user chose a link.
if [ -z "${KAV5_LINK:-}" ]; then
  KAV5_LINK=vboard
  for arg in "$@"; do
    [ "${arg^^}" = K52 ] && KAV5_LINK=vboard:k52
  done
  export KAV5_LINK
fi
cd "$root/build/KAV5APPS" && exec ../debugger/kav5d "$@"
