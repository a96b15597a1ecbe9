#!/usr/bin/env bash
# Builds quorvel.exe and runs it once under Wine inside the lab: a network of
# network namespaces with simulated hosts, never this machine's own network.
# The report is written into the current directory.
#   scripts/run.sh [SCENARIO]     (default: lan)
set -euo pipefail
here="$(pwd)"
cd "$(dirname "$0")/.."
root="$(pwd)"

scenario="${1:-${QUORVEL_LAB_SCENARIO:-lan}}"
if [ ! -f "tests/lab/scenario-$scenario.sh" ]; then
  known=$(cd tests/lab && ls scenario-*.sh | sed 's/^scenario-//; s/\.sh$//' | tr '\n' ' ')
  echo "run.sh: no lab scenario \"$scenario\"; the scenarios are: $known" >&2
  exit 2
fi

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >&2
if [ ! -f build/win/wine-template/system.reg ]; then
  tests/lab/lab.sh --make-template build/win/wine-template
fi

tests/lab/lab.sh --scenario "$scenario" --template build/win/wine-template -- \
  env -C "$here" QUORVEL_NO_OPEN=1 /usr/lib/wine/wine64 "$root/build/win/quorvel.exe"
