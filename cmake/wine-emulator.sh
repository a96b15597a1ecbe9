#!/bin/sh
# CTest's cross-compiling emulator: runs one Windows test executable under
# Wine with the build tree's private prefix. scripts/test.sh runs CTest
# through tests/lab/lab.sh (--template ... --prefix build/win/wineprefix),
# which sets WINEPREFIX to that prefix and starts its wineserver inside the
# lab's network namespace; without a prefix Wine creates one on first use.
: "${WINEPREFIX:=${QUORVEL_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
exec /usr/lib/wine/wine64 "$@"
