#!/usr/bin/env bash
# The probes (ICMP echo, DNS query, HTTP GET, TCP connect) of the Windows
# build against the simulated hosts of the "lan" scenario, under Wine.
#   probe_lan_test.sh PROGRAM.exe
source "$(dirname "$0")/lib.sh"
PROGRAM="${1:?the test program}"

make_scratch
"$LAB" --scenario lan --template "$TEMPLATE" -- "$WINE" "$PROGRAM" >"$work/gtest.out" 2>&1 && status=0 || status=$?
cat "$work/gtest.out"
gtest_check "the probes pass against the simulated hosts" "$status" "$work/gtest.out"
finish
