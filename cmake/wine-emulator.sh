#!/bin/sh
# CTest's cross-compiling emulator: runs one Windows test executable under
# Wine with the build tree's private prefix. The prefix and its persistent
# wineserver are prepared by scripts/wine-session.sh; without them Wine
# creates the prefix on first use.
: "${WINEPREFIX:=${QUORVEL_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
exec /usr/lib/wine/wine64 "$@"
