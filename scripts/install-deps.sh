#!/usr/bin/env bash
# Installs what building, running and testing Quorvel needs on Debian 12
# (as root). Packages already present are left alone.
set -euo pipefail

packages=(
  cmake make g++ libgtest-dev googletest libbenchmark-dev
  libboost1.81-dev nlohmann-json3-dev
  g++-mingw-w64-x86-64-posix wine64
  clang libclang-rt-14-dev
  iproute2 python3 util-linux coreutils
)
if [ "${QUORVEL_WITH_BROWSER:-0}" = 1 ]; then
  packages+=(chromium nodejs npm fonts-noto-cjk)
fi

missing=()
for p in "${packages[@]}"; do
  # Node.js may come from another Debian-format source that ships npm inside
  # its nodejs package; a working command is enough for these two.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages ${missing[*]}; run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
