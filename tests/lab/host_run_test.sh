#!/usr/bin/env bash
# A whole-program run of the host runner (quorvel-host-run) on one described
# host, inside the lab's namespaces: its probes are real, so it runs only
# through tests/lab/lab.sh --native, never on this machine's own network.
#
#   host_run_test.sh NAME
#
# tests/lab/host-NAME.sh describes the run: HOST_FILE (in
# tests/lab/host-files), HOST_SCENARIO (the lab scenario whose simulated
# hosts answer the probes), optionally host_servers (the host's own
# listeners, started in the client namespace before the run) and
# host_checks (what the run must show; checks of stages not built yet are
# marked with `waits`), and host_baseline when the host floods the program:
# it exports the scenario's variables for the same run without the floods
# and writes that run's host file to its argument; the run goes beside the
# host's own, in a lab of its own, into $work/baseline (watch, stdout,
# stderr), for checks that compare the two. The common checks below hold
# for every host.
source "$(dirname "$0")/lib.sh"
: "${QUORVEL_HOST_RUN:?set by CTest}"
NAME="$1"
# shellcheck source=/dev/null
source "$QUORVEL_SOURCE_DIR/tests/lab/host-$NAME.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: host runs need root (network namespaces)" >&2
  exit 1
fi

if [ "${2:-}" = --inside ]; then
  # In the client namespace: the host's own listeners, then the run (of
  # the given host file, else the host's).
  work="$3"
  host_file="${4:-$HOST_FILE}"
  mkdir -p "$work/hosts/ready"
  if declare -F host_servers >/dev/null; then host_servers "$work/hosts"; fi
  env | grep '^LAB_' >"$work/lab-env" || true
  status=0
  # Watched for its time and peak memory (run_watch.py writes $work/watch).
  env -C "$work/out" QUORVEL_NO_OPEN=1 QUORVEL_TIMING=1 \
    python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/run_watch.py" "$work/watch" "$QUORVEL_HOST_RUN" "$host_file" \
    >"$work/stdout" 2>"$work/stderr" || status=$?
  echo "$status" >"$work/status"
  exit 0
fi

make_scratch
mkdir -p "$work/out" "$work/hosts"
baseline_pid=""
if declare -F host_baseline >/dev/null; then
  mkdir -p "$work/baseline/out" "$work/baseline/hosts"
  (
    host_baseline "$work/baseline/host.json"
    LAB_LOG_DIR="$work/baseline/hosts" "$LAB" --native --scenario "$HOST_SCENARIO" -- \
      bash "$0" "$NAME" --inside "$work/baseline" "$work/baseline/host.json"
  ) >"$work/baseline/lab.log" 2>&1 &
  baseline_pid=$!
fi
LAB_LOG_DIR="$work/hosts" "$LAB" --native --scenario "$HOST_SCENARIO" -- \
  bash "$0" "$NAME" --inside "$work" || fail "the lab run itself failed"
if [ -n "$baseline_pid" ]; then
  wait "$baseline_pid" || fail "the lab run without the floods itself failed (see $work/baseline/lab.log)"
fi
status=$(cat "$work/status" 2>/dev/null || echo none)
check "the run exits 0" test "$status" = 0

# The host file's own values, for the checks.
host_value() { python3 -I -c 'import json, sys; v = json.load(open(sys.argv[1]))
for key in sys.argv[2:]: v = v[int(key)] if isinstance(v, list) else v[key]
print(v)' "$HOST_FILE" "$@"; }
stamp=$(host_value local_time | tr -d ' :-' | sed -E 's/^(.{8})/\1-/')
report_name="quorvel-report-$stamp.html"
report="$work/out/$report_name"
mapfile -t written < <(cd "$work/out" && ls)
check "exactly one file is written, named by the host's local time" \
  test "${#written[@]}" -eq 1 -a "${written[0]:-}" = "$report_name"
check "the report starts with the UTF-8 byte-order mark" \
  test "$(head -c 3 "$report" 2>/dev/null | od -An -tx1 | tr -d ' ')" = "efbbbf"
expected_tail=$(printf '\n  HTML report -> %s\\%s\n' "$(host_value current_directory)" "$report_name" | od -An -tx1)
actual_tail=$(tail -c "$(printf '\n  HTML report -> %s\\%s\n' "$(host_value current_directory)" "$report_name" | wc -c)" \
  "$work/stdout" | od -An -tx1)
check "stdout ends with the report line under the host's current directory" test "$expected_tail" = "$actual_tail"
expected_marks="adapters+pnp+routes egress+reachability proxy-registry tcp-snapshots listener-discovery services route-source-probe adapter-assessments intercept-score core-infos phys-candidates phys-gw gw-probes kep-facts collect prewarm-ping-start prewarm-ping prewarm-done graph-build render-doc"
actual_marks=$(grep -a '^  \[timing\] ' "$work/stderr" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')
check "the twenty timing marks come in run order" test "$actual_marks" = "$expected_marks"
check "standard error holds nothing but timing lines" \
  bash -c "grep -av '^  \[timing\] ' '$work/stderr' | wc -l | grep -qx 0"
truth_check "$report" "$work/stdout" --host-file "$HOST_FILE"

# Helpers for the host's checks.
graph() { python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$report" "$@"; }
stdout_line() { grep -aqxF -- "$1" "$work/stdout"; }
# Section 10's reachability line and the egress line under it.
internet_lines() {
  section_line "10. Internet reachability (IPv4 / IPv6)" "$1" &&
    section_line "10. Internet reachability (IPv4 / IPv6)" "$2"
}
# A text in none of standard output, standard error and the files written.
nowhere() { ! grep -aqrF -- "$1" "$work/stdout" "$work/stderr" "$work/out"; }

host_checks

# A report folder that cannot be written (hosts that ask for it): the
# failure line with the system's text, exit status 1, nothing left behind.
if [ -n "${HOST_READ_ONLY_RUN:-}" ]; then
  mkdir -p "$work/ro"
  status=0
  "$LAB" --native --scenario "$HOST_SCENARIO" \
    --setup "mount --bind '$work/ro' '$work/ro' && mount -o remount,bind,ro '$work/ro'" -- \
    env -C "$work/ro" QUORVEL_NO_OPEN=1 "$QUORVEL_HOST_RUN" "$HOST_FILE" >"$work/ro-stdout" 2>"$work/ro-stderr" ||
    status=$?
  check "a run that cannot write its report exits 1" test "$status" -eq 1
  check "it ends with an empty line and the failure with the system's text" \
    test "$(tail -c 200 "$work/ro-stdout" | tail -n 2 | head -n 1)" = "" -a \
    "$(tail -n 1 "$work/ro-stdout")" = "  failed to write report: Read-only file system"
  check "no file is left in the read-only folder" test -z "$(ls -A "$work/ro")"
fi
finish
