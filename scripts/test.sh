#!/usr/bin/env bash
# Builds both trees and runs every test: native unit tests (plain, with
# AddressSanitizer + UBSan, and the concurrency tests with ThreadSanitizer),
# a fixed run of every fuzz target, the same inputs each time (tests/fuzz/run.sh)
# with the whole-program runs of the native host runner on described hosts
# (quorvel-host-run, inside the lab's namespaces; docs/host-file.md),
# then the Windows build's tests under Wine, inside a loopback-only network
# namespace, including the whole-program runs in the lab. Report pages are
# checked in headless chromium (native fixture pages and the lab's report).
# Exits non-zero on any failure; the output ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."

QUORVEL_WITH_BROWSER=1 scripts/install-deps.sh || exit 1
jobs="$(nproc)"
status=0

step() { echo; echo "==== $*"; }

step "browser test packages"
tests/browser/setup.sh || exit 1

step "native build"
cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" || exit 1
step "native tests"
ctest --preset native || status=1

step "native build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset native-asan >/dev/null && cmake --build --preset native-asan -j "$jobs" || exit 1
step "native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset native-asan || status=1

step "fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer (clang, libFuzzer)"
tests/fuzz/run.sh || status=1

step "concurrency tests with ThreadSanitizer"
cmake --preset native-tsan >/dev/null || exit 1
# The concurrency tests are the ones labelled "concurrency" (each unit test
# program is the target of its test's name); they are built with
# ThreadSanitizer. Finding none is a failure, not a pass.
tsan_targets=$(cd build/native-tsan && ctest -L concurrency --show-only=json-v1 |
  python3 -c 'import json, sys
for t in json.load(sys.stdin)["tests"]:
    print(t["name"])' | sort -u | tr '\n' ' ')
if [ -z "$tsan_targets" ]; then
  echo "no test carries the label concurrency" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build --preset native-tsan -j "$jobs" --target $tsan_targets || exit 1
ctest --preset native-tsan --no-tests=error || status=1

step "Windows build"
cmake --preset windows >/dev/null && cmake --build --preset windows -j "$jobs" || exit 1
if [ ! -f build/win/wine-template/system.reg ]; then
  tests/lab/lab.sh --make-template build/win/wine-template || exit 1
fi
step "Windows tests under Wine (in a loopback-only namespace)"
tests/lab/lab.sh --scenario loopback --template build/win/wine-template --prefix build/win/wineprefix -- \
  ctest --preset windows || status=1

exit "$status"
