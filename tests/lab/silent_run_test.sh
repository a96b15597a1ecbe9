#!/usr/bin/env bash
# A whole-program run in the "silent" scenario, where nothing answers and
# every probe runs into its own time limit: the run takes no more than 1.1
# times the least time its stages' limits allow (tests/lab/least_run_time.py).
# A slower run waits where it should not: probes run one after another where
# a pool runs them side by side, a wait longer than its limit, a stage that
# waits on the network one probe at a time.
source "$(dirname "$0")/lib.sh"

make_scratch
mkdir -p "$work/out" "$work/hosts"

least="$(dirname "$0")/least_run_time.py"
bound=$(python3 "$least")
declare -A stage_least=()
while read -r mark ms; do stage_least[$mark]=$ms; done < <(python3 "$least" --stages)

started=$(date +%s%N)
LAB_LOG_DIR="$work/hosts" "$LAB" --scenario silent --template "$TEMPLATE" -- \
  env -C "$work/out" QUORVEL_NO_OPEN=1 QUORVEL_TIMING=1 "$WINE" "$EXE" \
  >"$work/stdout" 2>"$work/stderr" && status=0 || status=$?
wall_ms=$((($(date +%s%N) - started) / 1000000))
check "a run where nothing answers exits 0" test "$status" -eq 0
check "it writes its report" bash -c "ls '$work/out' | grep -qE '^quorvel-report-[0-9]{8}-[0-9]{6}\\.html\$'"
truth_check "$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)" "$work/stdout"

# Nothing answered: the gateway's echo and the portal fail (the scenario is
# really silent, so the run below waited on every limit).
source "$work/hosts/scenario.env"
check "the gateway does not answer its echo" \
  grep -aqE "^  $LAB_GATEWAY +IPv4 +ifIndex [0-9]+ +FAIL\$" "$work/stdout"
check "$LAB_PUBLIC_RESOLVER does not answer its echo" grep -aqE "^  $LAB_PUBLIC_RESOLVER   IPv4 : FAIL\$" "$work/stdout"

mapfile -t marks < <(grep -a '^  \[timing\] ' "$work/stderr" | awk '{print $2}')
check "the run prints its twenty timing marks" test "${#marks[@]}" -eq 20
total=$(grep -a '^  \[timing\] ' "$work/stderr" | tail -1 | sed -E 's/.*\(total +([0-9]+) ms\)$/\1/')
[[ "$total" =~ ^[0-9]+$ ]] || total=0

print_marks() {  # print_marks STDERR
  printf '  %-26s %9s %9s\n' "timing mark" "measured" "least"
  while read -r _ mark ms _; do
    printf '  %-26s %6s ms %6s ms\n' "$mark" "$ms" "${stage_least[$mark]:-?}"
  done < <(grep -a '^  \[timing\] ' "$1")
}
print_marks "$work/stderr"
echo "run: $total ms by its timing marks ($wall_ms ms with Wine's start and the lab); least: $bound ms; allowed: $((bound * 11 / 10)) ms"
least_total=$total

# A run that waits where it should not is slow every time; a busy machine
# only now and then: a run over the allowance is repeated once.
if [ $((total * 10)) -gt $((bound * 11)) ]; then
  echo "over the allowance: run 2"
  mkdir -p "$work/again"
  "$LAB" --scenario silent --template "$TEMPLATE" -- \
    env -C "$work/again" QUORVEL_NO_OPEN=1 QUORVEL_TIMING=1 "$WINE" "$EXE" \
    >/dev/null 2>"$work/again.stderr" || true
  print_marks "$work/again.stderr"
  again=$(grep -a '^  \[timing\] ' "$work/again.stderr" | tail -1 | sed -E 's/.*\(total +([0-9]+) ms\)$/\1/')
  if [[ "$again" =~ ^[0-9]+$ ]] && [ "$(grep -ac '^  \[timing\] ' "$work/again.stderr")" -eq 20 ]; then
    echo "run 2: $again ms by its timing marks"
    [ "$again" -lt "$least_total" ] && least_total=$again
  fi
fi

check "the run takes no more than 1.1 x the least time its limits allow ($least_total ms, bound $bound ms)" \
  test $((least_total * 10)) -le $((bound * 11))
# A run clearly faster than its limits had a probe give up early (or the
# scenario answered): the bound would then measure nothing.
check "the run lasts as long as its limits ($total ms, bound $bound ms)" \
  test $((total * 100)) -ge $((bound * 98))

finish
