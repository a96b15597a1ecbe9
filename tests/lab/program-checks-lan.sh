# Checks of a whole-program run in the "lan" scenario, sourced by
# program_run_test.sh after its first run ($work/stdout, $work/stderr and the
# simulated hosts' logs in $work/hosts). The checks of stages not built yet
# are marked with `waits` (tests/lab/lib.sh): they count once the stage is.

# The scenario's values as the run had them (tests/lab/scenario-lan.sh).
# shellcheck source=/dev/null
source "$work/hosts/scenario.env"
lan_client=$LAB_CLIENT_ADDRESS
lan_gateway=$LAB_GATEWAY
lan_public=$LAB_PUBLIC_RESOLVER
lan_portal=$LAB_CAMPUS_PORTAL
lan_api=$LAB_CAMPUS_API
lan_resolver1=$LAB_CAMPUS_RESOLVER1
lan_resolver2=$LAB_CAMPUS_RESOLVER2
lan_answer=$LAB_DNS_ANSWER
lan_portal_title=$LAB_PORTAL_TITLE
lan_user=$LAB_USER_NAME

stdout_has() { grep -aqF -- "$1" "$work/stdout"; }
stdout_line() { grep -aqE -- "$1" "$work/stdout"; }

# The simulated hosts were up and every request they got is one the
# program's HTTP client would send: HTTP/1.0 GET, its three header lines, no
# caller headers (no campus request carries any).
check "the simulated hosts kept their logs" test -f "$work/hosts/dns.log" -a -f "$work/hosts/http-portal.log"
check "every request to a simulated web host is a plain HTTP/1.0 GET" bash -c "
  cat '$work/hosts'/http-*.log | grep -avE '^GET [^ ]+ HTTP/1\\.0 \\| Host: [0-9.]+ \\| Connection: close \\| Accept: \\*/\\*\$' | wc -l | grep -qx 0"
check "every query to a simulated resolver was readable" bash -c "! grep -aq ' unreadable\$' '$work/hosts/dns.log'"
echo "simulated hosts saw $(cat "$work/hosts"/http-*.log | wc -l) HTTP request(s) and $(wc -l <"$work/hosts/dns.log") DNS query(s)"

check "the client's address and gateway are listed" \
  bash -c "grep -aqE '^    IPv4      : (.*, )?$lan_client(,|\$)' '$work/stdout' && grep -aqE '^    Gateway   : (.*, )?$lan_gateway(,|\$)' '$work/stdout'"
check "the gateway answers its echo" \
  stdout_line "^  $lan_gateway +IPv4 +ifIndex [0-9]+ +OK\$"
check "$lan_public answers its echo" \
  stdout_line "^  $lan_public   IPv4 : OK\$"
waits kep-facts "the four campus hosts answer their echoes" bash -c "
  for h in $lan_portal $lan_api $lan_resolver1 $lan_resolver2; do
    grep -aqE \"^  \$h +OK\$\" '$work/stdout' || exit 1
  done"
waits kep-facts "the portal page loads with the lab's title" \
  bash -c "grep -aqE '^  Portal $lan_portal HTTP : OK\$' '$work/stdout' && grep -aqF '      title = $lan_portal_title' '$work/stdout'"
waits kep-facts "the portal reports the lab's user" stdout_has "      id = $lan_user   ip = $lan_client"
waits kep-facts "both campus resolvers answer for the probe host" bash -c "
  for r in $lan_resolver1 $lan_resolver2; do
    grep -aqE \"^  DNS \$r +OK\$\" '$work/stdout' || exit 1
  done
  test \"\$(grep -acF -- '      -> $lan_answer' '$work/stdout')\" -ge 2"
waits kep-facts "the API host answers HTTP" \
  bash -c "grep -aqE '^  API $lan_api:8800 HTTP : OK\$' '$work/stdout' && grep -aqF '      status = 200' '$work/stdout'"

# The report's graph document (window.QV): the applications node reaches the
# Internet through the LAN adapter and its gateway.
check "the graph document draws app -> NIC -> gateway -> Internet / ISP" \
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$work/out/${reports[0]:-none}" lan \
  "$LAB_INTERFACE" "$lan_gateway"

# Where everything answers at once no stage waits: only "tcp-snapshots" (its
# two 180 ms pauses) and the two marks that hold a netsh call take more than
# 100 ms: "collect" (the wireless text) and "proxy-registry" (the WinHTTP
# proxy text). Under Wine a netsh call is a new Wine process, 35 to 200 ms
# on a loaded machine. A slower mark waits on something that answered long
# ago, or does its work one piece at a time.
#
# Such a fault shows in every run, a busy machine only now and then (the
# services stage, some 35 round trips to Wine's service manager, takes 35 ms
# on a quiet machine and 130 ms on one with twice as many runnable threads as
# processors): a mark counts as slow when it is slow in each of up to three
# runs, the further runs made only while some mark is.
lan_print_marks() {  # lan_print_marks STDERR
  echo "timing marks of the run (ms since the previous mark):"
  grep -a '^  \[timing\] ' "$1" | awk '{printf "  %-26s %6s ms\n", $2, $3}'
}
lan_slow_marks() {  # lan_slow_marks STDERR...: the marks above 100 ms in every one of the runs
  cat "$@" | grep -a '^  \[timing\] ' | awk '
    $2 != "tcp-snapshots" && $2 != "collect" && $2 != "proxy-registry" {
      if (!($2 in least)) order[++n] = $2
      if (!($2 in least) || $3 + 0 < least[$2]) least[$2] = $3 + 0
    }
    END {
      for (i = 1; i <= n; i++)
        if (least[order[i]] > 100) { printf "%s%s (%s ms)", sep, order[i], least[order[i]]; sep = ", " }
    }'
}
lan_print_marks "$work/stderr"
timing_runs=("$work/stderr")
slow_marks=$(lan_slow_marks "${timing_runs[@]}")
for again in 2 3; do
  [ -z "$slow_marks" ] && break
  echo "slow in every run so far: $slow_marks; run $again"
  mkdir -p "$work/timing-$again"
  "$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- \
    env -C "$work/timing-$again" QUORVEL_NO_OPEN=1 QUORVEL_TIMING=1 "$WINE" "$EXE" \
    >/dev/null 2>"$work/timing-$again.stderr" || true
  lan_print_marks "$work/timing-$again.stderr"
  timing_runs+=("$work/timing-$again.stderr")
  slow_marks=$(lan_slow_marks "${timing_runs[@]}")
done
check "no mark but tcp-snapshots, collect and proxy-registry takes more than 100 ms${slow_marks:+: $slow_marks}" \
  test -z "$slow_marks"
