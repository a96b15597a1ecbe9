# Checks of a whole-program run in the "lan" scenario, sourced by
# program_run_test.sh after its first run ($work/stdout, $work/stderr and the
# simulated hosts' logs in $work/hosts). Each stage's check applies once its
# output is there: a stage not built yet is reported as skipped, never as
# passed or failed.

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
# The summary prints every section; a stage's lines show once it fills its
# facts. Each gate holds when the stage's facts are in the summary.
adapters_listed() { stdout_line '^    IPv4      : '; }
gateways_probed() { stdout_line '^  [0-9a-f.:]+ +IPv[46] +ifIndex [0-9]+ +(OK|FAIL)$'; }
egress_selected() { stdout_line '^  IPv4 egress -> .* \(ifIndex [0-9]+\)  src '; }
campus_probed() { grep -a '^      via ' "$work/stdout" | grep -aqvx '      via none'; }
when_stage() {  # when_stage GATE DESCRIPTION COMMAND...
  local gate="$1" what="$2"; shift 2
  if "$gate"; then check "$what" "$@"; else echo "skipped: $what (not in the facts yet)"; fi
}

# The simulated hosts were up and every request they got is one the
# program's HTTP client would send: HTTP/1.0 GET, its three header lines, no
# caller headers (no campus request carries any).
check "the simulated hosts kept their logs" test -f "$work/hosts/dns.log" -a -f "$work/hosts/http-portal.log"
check "every request to a simulated web host is a plain HTTP/1.0 GET" bash -c "
  cat '$work/hosts'/http-*.log | grep -avE '^GET [^ ]+ HTTP/1\\.0 \\| Host: [0-9.]+ \\| Connection: close \\| Accept: \\*/\\*\$' | wc -l | grep -qx 0"
check "every query to a simulated resolver was readable" bash -c "! grep -aq ' unreadable\$' '$work/hosts/dns.log'"
echo "simulated hosts saw $(cat "$work/hosts"/http-*.log | wc -l) HTTP request(s) and $(wc -l <"$work/hosts/dns.log") DNS query(s)"

when_stage adapters_listed "the client's address and gateway are listed" \
  bash -c "grep -aqE '^    IPv4      : (.*, )?$lan_client(,|\$)' '$work/stdout' && grep -aqE '^    Gateway   : (.*, )?$lan_gateway(,|\$)' '$work/stdout'"
when_stage gateways_probed "the gateway answers its echo" \
  stdout_line "^  $lan_gateway +IPv4 +ifIndex [0-9]+ +OK\$"
when_stage egress_selected "$lan_public answers its echo" \
  stdout_line "^  $lan_public   IPv4 : OK\$"
when_stage campus_probed "the four campus hosts answer their echoes" bash -c "
  for h in $lan_portal $lan_api $lan_resolver1 $lan_resolver2; do
    grep -aqE \"^  \$h +OK\$\" '$work/stdout' || exit 1
  done"
when_stage campus_probed "the portal page loads with the lab's title" \
  bash -c "grep -aqE '^  Portal $lan_portal HTTP : OK\$' '$work/stdout' && grep -aqF '      title = $lan_portal_title' '$work/stdout'"
when_stage campus_probed "the portal reports the lab's user" stdout_has "      id = $lan_user   ip = $lan_client"
when_stage campus_probed "both campus resolvers answer for the probe host" bash -c "
  for r in $lan_resolver1 $lan_resolver2; do
    grep -aqE \"^  DNS \$r +OK\$\" '$work/stdout' || exit 1
  done
  test \"\$(grep -acF -- '      -> $lan_answer' '$work/stdout')\" -ge 2"
when_stage campus_probed "the API host answers HTTP" \
  bash -c "grep -aqE '^  API $lan_api:8800 HTTP : OK\$' '$work/stdout' && grep -aqF '      status = 200' '$work/stdout'"

# The report's graph document (window.QV): the applications node reaches the
# Internet through the LAN adapter and its gateway.
check "the graph document draws app -> NIC -> gateway -> Internet / ISP" \
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$work/out/${reports[0]:-none}" lan \
  "$LAB_INTERFACE" "$lan_gateway"
