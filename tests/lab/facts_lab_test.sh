#!/usr/bin/env bash
# The collector's adapter roles, egress, interception verdict and physical
# side under Wine, inside one lab scenario.
#   facts_lab_test.sh SCENARIO PROGRAM.exe    (SCENARIO: lan, tun or core)
source "$(dirname "$0")/lib.sh"
SCENARIO="${1:?the scenario}"
PROGRAM="${2:?the test program}"
case "$SCENARIO" in
  lan) suite=LanScenario ;;
  tun) suite=TunScenario ;;
  core) suite=CoreScenario ;;
  *) echo "facts_lab_test.sh: no checks for scenario $SCENARIO" >&2; exit 2 ;;
esac

make_scratch
"$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- "$WINE" "$PROGRAM" --gtest_filter="$suite.*" \
  >"$work/gtest.out" 2>&1 && status=0 || status=$?
cat "$work/gtest.out"
gtest_check "the collected facts match the $SCENARIO scenario" "$status" "$work/gtest.out"
finish
