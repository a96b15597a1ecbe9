#!/usr/bin/env bash
# The listener probes and the listener-discovery stage under Wine, inside
# the loopback-only scenario: a SOCKS5 helper process listens on 127.0.0.1,
# and the tests probe it through the real socket layer and the real tables.
source "$QUORVEL_SOURCE_DIR/tests/lab/lib.sh"
TESTS="$QUORVEL_BUILD_DIR/tests/wine/listener_lab_tests.exe"
HELPER="$QUORVEL_BUILD_DIR/tests/wine/qv_socks5_helper.exe"

make_scratch
cat >"$work/run.sh" <<SCRIPT
set -e
"$WINE" "$HELPER" >"$work/helper.out" 2>/dev/null &
for i in \$(seq 150); do
  [ -s "$work/helper.out" ] && break
  sleep 0.1
done
read -r port pid <"$work/helper.out"
echo "SOCKS5 helper: port \$port, pid \$pid"
QV_SOCKS5_PORT="\$port" QV_SOCKS5_PID="\$pid" "$WINE" "$TESTS"
SCRIPT
"$LAB" --scenario loopback --template "$TEMPLATE" -- bash "$work/run.sh" >"$work/run.out" 2>&1 && status=0 || status=$?
grep -aE '^SOCKS5 helper|^helper.s owner|^\[  (FAILED|PASSED|SKIPPED) ' "$work/run.out" || true
if [ "$status" -ne 0 ]; then
  grep -aE 'Failure|Expected|Which is|Actual|Value of|^\[' "$work/run.out" | head -80 >&2
fi
check "the listener probes and stage pass under Wine" test "$status" -eq 0
finish
