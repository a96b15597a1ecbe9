#!/usr/bin/env bash
# A whole-program run of quorvel.exe under Wine in the "hostile" scenario
# (tests/lab/scenario-hostile.sh): it ends within the least run time + 10 %,
# exits 0, stays below 200 MB of memory (VmHWM of its process, see
# run_watch.py), shows every hostile answer as the failure it is, leaves
# each peer at its limits, and writes a report whose page opens in headless
# chromium without a script error. The loopback listeners that never answer
# or send garbage are probed only in the host-file run (host-hostile.sh):
# under Wine no socket has an owner, so no listener is a candidate. The
# same run without the floods (LAB_HOSTILE_FLOOD=0) goes beside it, in a
# lab of its own, for the memory and time the floods add.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hostile-checks.sh"

make_scratch
mkdir -p "$work/out" "$work/hosts" "$work/baseline/out" "$work/baseline/hosts"
watched_run() {  # watched_run WORK-DIR: the program in the lab, watched
  LAB_LOG_DIR="$1/hosts" "$LAB" --scenario hostile --template "$TEMPLATE" -- \
    env -C "$1/out" QUORVEL_NO_OPEN=1 QUORVEL_TIMING=1 \
    python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/run_watch.py" "$1/watch" "$WINE" "$EXE" \
    >"$1/stdout" 2>"$1/stderr"
}
LAB_HOSTILE_FLOOD=0 watched_run "$work/baseline" &
baseline_pid=$!
watched_run "$work" && status=0 || status=$?
wait "$baseline_pid" && baseline_status=0 || baseline_status=$?
check "the run exits 0" test "$status" -eq 0
check "the run without the floods exits 0" test "$baseline_status" -eq 0
# shellcheck source=/dev/null
source "$work/hosts/scenario.env"
report="$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)"
check "the run wrote a report" test -n "$report"
report="${report:-$work/none}"
truth_check "$report" "$work/stdout"
check "the run's process was the program's" test "$(watched process)" = quorvel.exe
actual_marks=$(grep -a '^  \[timing\] ' "$work/stderr" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')
check "all twenty timing marks were printed" test "$(wc -w <<<"$actual_marks")" -eq 20

hostile_checks "$LAB_INTERFACE"

# The adapter's resolvers: the oversized reply is read as far as its first
# 2,048 bytes (its A record comes first), the looping one gives no address.
graph() { python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$report" "$@"; }
nic=$(python3 -I - "$report" <<'PY'
import json, sys
page = open(sys.argv[1], encoding="utf-8-sig").read()
start = page.find("<script>window.QV = ") + len("<script>window.QV = ")
doc = json.loads(page[start:page.find(";</script>", start)])
print(next((n["id"] for n in doc["nodes"] if n["kind"] == "nic"), ""))
PY
)
check "the NIC node's first resolver answered with the oversized reply's address" \
  graph row "${nic:-nic}" dns-0 status OK
check "its address is the one in the oversized reply" \
  grep -aqF "\"k\":\"answer\",\"v\":\"$LAB_HOSTILE_OVERSIZED_ANSWER\"" "$report"
check "the NIC node's second resolver, whose names loop, failed" graph row "${nic:-nic}" dns-1 status FAIL

if [ -f "$QUORVEL_SOURCE_DIR/tests/browser/node_modules/.quorvel-lock" ]; then
  artifacts="$QUORVEL_BUILD_DIR/browser-artifacts/hostile"
  mkdir -p "$artifacts"
  cp "$report" "$artifacts/hostile-report.html"
  check "the page opens in the browser and passes its checks" \
    unshare --net -- node "$QUORVEL_SOURCE_DIR/tests/browser/report_page_test.mjs" \
    --report "$artifacts/hostile-report.html" --screenshot-dir "$artifacts"
else
  fail "the browser test packages are missing; run tests/browser/setup.sh first"
fi
finish
