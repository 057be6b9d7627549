#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# With --fuzz also clang and its runtime, which brings libFuzzer; with
# --tidy clang-tidy (scripts/tidy.sh).
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libncurses-dev libsdl2-dev libpng-dev zlib1g-dev console-setup-linux tmux xvfb)
case "${1:-}" in
  --fuzz) packages+=(clang libclang-rt-dev) ;;
  --tidy) packages+=(clang-tidy) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
