#!/usr/bin/env bash
# The real Windows query layer inside the lab's "veth" scenario: known
# interface, addresses and routes, OS version values this test writes into
# the run's own prefix, and both an English and a Chinese UI language.
source "$QUORVEL_SOURCE_DIR/tests/lab/lib.sh"
TESTS="$QUORVEL_BUILD_DIR/tests/wine/win_layer_tests.exe"

make_scratch

# run NAME PRODUCT EDITION BUILD EXPECTED LANGUAGE [GTEST-ARGS...]
run() {
  local name="$1" product="$2" edition="$3" build="$4" expected="$5" language="$6"
  shift 6
  local hex
  hex=$(printf '%s' "$expected" | od -An -tx1 | tr -d ' \n')
  cat >"$work/$name.sh" <<SCRIPT
set -e
key='HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion'
"$WINE" reg add "\$key" /v ProductName /t REG_SZ /d '$product' /f >/dev/null 2>&1
"$WINE" reg add "\$key" /v EditionID /t REG_SZ /d '$edition' /f >/dev/null 2>&1
"$WINE" reg add "\$key" /v CurrentBuildNumber /t REG_SZ /d '$build' /f >/dev/null 2>&1
LC_ALL='$language' LANG='$language' QV_EXPECT_OS_NAME_HEX='$hex' "$WINE" "$TESTS" $*
SCRIPT
  "$LAB" --scenario veth --template "$TEMPLATE" -- bash "$work/$name.sh" >"$work/$name.out" 2>&1 && status=0 || status=$?
  grep -aE '^\[  (FAILED|PASSED|SKIPPED) ' "$work/$name.out" || true
  if [ "$status" -ne 0 ]; then
    grep -aE 'Failure|Expected|Which is|Actual|^\[' "$work/$name.out" | head -80 >&2
  fi
  gtest_check "$name: the layer's tests pass in the veth scenario" "$status" "$work/$name.out"
}

run english "Windows 10 Pro" "Professional" "22631" "Microsoft Windows 11 Pro" "C.UTF-8"
run chinese "Windows 10 Enterprise LTSC 2021" "EnterpriseS" "21999" "Microsoft Windows 10 企业版 LTSC" \
  "zh_CN.UTF-8" --gtest_filter='HostIdentity.*'

finish
