#!/usr/bin/env bash
# The probes (ICMP echo, DNS query, HTTP GET, TCP connect) of the Windows
# build against the simulated hosts of the "lan" scenario, under Wine.
#   probe_lan_test.sh PROGRAM.exe
source "$(dirname "$0")/lib.sh"
PROGRAM="${1:?the test program}"

"$LAB" --scenario lan --template "$TEMPLATE" -- "$WINE" "$PROGRAM" && status=0 || status=$?
check "the probes pass against the simulated hosts" test "$status" -eq 0
finish
