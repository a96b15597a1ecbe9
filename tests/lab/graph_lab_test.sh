#!/usr/bin/env bash
# The graph's applications node and default routes under Wine, inside one
# lab scenario.
#   graph_lab_test.sh SCENARIO PROGRAM.exe    (SCENARIO: lan or tun)
source "$(dirname "$0")/lib.sh"
SCENARIO="${1:?the scenario}"
PROGRAM="${2:?the test program}"
case "$SCENARIO" in
  lan) suite=LanGraph ;;
  tun) suite=TunGraph ;;
  *) echo "graph_lab_test.sh: no checks for scenario $SCENARIO" >&2; exit 2 ;;
esac

"$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- "$WINE" "$PROGRAM" --gtest_filter="$suite.*" \
  && status=0 || status=$?
check "the graph drawn from the $SCENARIO scenario has its paths" test "$status" -eq 0
finish
