#!/usr/bin/env bash
# Whole-program runs of quorvel.exe inside the lab: the report file, the
# report line, the timing marks, and a report folder that cannot be written.
source "$(dirname "$0")/lib.sh"
SCENARIO="${1:-loopback}"

make_scratch
mkdir -p "$work/out" "$work/ro"

# 1. An ordinary run with timing marks (a scenario's simulated hosts keep
# their request logs in $work/hosts).
mkdir -p "$work/hosts"
LAB_LOG_DIR="$work/hosts" "$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- \
  env -C "$work/out" QUORVEL_NO_OPEN=1 QUORVEL_TIMING=1 "$WINE" "$EXE" \
  >"$work/stdout" 2>"$work/stderr" && status=0 || status=$?
check "a run exits 0" test "$status" -eq 0
mapfile -t reports < <(cd "$work/out" && ls)
check "exactly one file is written" test "${#reports[@]}" -eq 1
check "its name is quorvel-report-YYYYMMDD-HHMMSS.html" \
  bash -c "[[ '${reports[0]:-}' =~ ^quorvel-report-[0-9]{8}-[0-9]{6}\\.html$ ]]"
check "the file starts with the UTF-8 byte-order mark" \
  test "$(head -c 3 "$work/out/${reports[0]:-none}" 2>/dev/null | od -An -tx1 | tr -d ' ')" = "efbbbf"
winpath="Z:$(echo "$work/out/${reports[0]:-}" | tr / '\\')"
tail_expected=$(printf '\n  HTML report -> %s\n' "$winpath" | od -An -tx1)
tail_actual=$(tail -c "$(printf '\n  HTML report -> %s\n' "$winpath" | wc -c)" "$work/stdout" | od -An -tx1)
check "stdout ends with the report line and the path" test "$tail_expected" = "$tail_actual"

expected_marks="adapters+pnp+routes egress+reachability proxy-registry tcp-snapshots listener-discovery services route-source-probe adapter-assessments intercept-score core-infos phys-candidates phys-gw gw-probes kep-facts collect prewarm-ping-start prewarm-ping prewarm-done graph-build render-doc"
actual_marks=$(grep -a '^  \[timing\] ' "$work/stderr" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')
check "the twenty timing marks come in run order" test "$actual_marks" = "$expected_marks"
check "every timing line has the fixed layout" \
  bash -c "grep -a '^  \[timing\] ' '$work/stderr' | grep -avE '^  \[timing\] .{26} +[0-9]+ ms   \(total +[0-9]+ ms\)$' | wc -l | grep -qx 0"
check "the first mark starts the clock at 0 ms" \
  bash -c "grep -a -m1 '^  \[timing\] ' '$work/stderr' | grep -qE ' 0 ms   \(total +0 ms\)$'"
truth_check "$work/out/${reports[0]:-none}" "$work/stdout"

# What the run shows of the scenario's network, when the scenario says.
scenario_checks="$(dirname "$0")/program-checks-$SCENARIO.sh"
# shellcheck source=/dev/null
if [ -f "$scenario_checks" ]; then source "$scenario_checks"; fi

# 2. A read-only report folder: the failure is reported, the exit status
# says so and nothing is left behind.
"$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" \
  --setup "mount --bind '$work/ro' '$work/ro' && mount -o remount,bind,ro '$work/ro'" -- \
  env -C "$work/ro" QUORVEL_NO_OPEN=1 "$WINE" "$EXE" \
  >"$work/ro-stdout" 2>"$work/ro-stderr" && status=0 || status=$?
check "a run that cannot write its report exits 1" test "$status" -eq 1
check "it prints the failure with the system's text" \
  grep -aqE '^  failed to write report: .+' "$work/ro-stdout"
check "the failure line follows an empty line" \
  bash -c "tail -c 200 '$work/ro-stdout' | grep -aqz $'\n\n  failed to write report: '"
check "no file is left in the read-only folder" test -z "$(ls -A "$work/ro")"

finish
