#!/usr/bin/env bash
# A whole-program run in a lab network that tempts the report to claim more
# than the run saw: the report and the summary pass the truth check
# (truth_check.py), and the scenario's own outputs are as the run saw them.
#
#   truth_run_test.sh lan                 gateway and 223.5.5.5 answer
#   truth_run_test.sh lan-internet-down   the gateway answers, 223.5.5.5 is silent
#   truth_run_test.sh lan-echo-blocked    the gateway ignores echo but forwards
#   truth_run_test.sh lan-dead-gateway    a second default gateway that is not there
#   truth_run_test.sh lan-host-route      223.5.5.5 leaves by a host route via another gateway
#   truth_run_test.sh lan-split-nic       0/1 + 128/1 through a second ethernet-like NIC
#   truth_run_test.sh tun-silent-peer     a TUN whose peer answers nothing, the LAN a carrier
#   truth_run_test.sh tun                 the same TUN with no carrier beside it
source "$(dirname "$0")/lib.sh"
SCENARIO="${1:?scenario}"

make_scratch
mkdir -p "$work/out" "$work/hosts"
LAB_LOG_DIR="$work/hosts" "$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- \
  env -C "$work/out" QUORVEL_NO_OPEN=1 "$WINE" "$EXE" --no-progress >"$work/stdout" 2>"$work/stderr" &&
  status=0 || status=$?
check "the run exits 0" test "$status" -eq 0
report="$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)"
report="${report:-$work/out/none}"
check "the run wrote a report" test -f "$report"
# shellcheck source=/dev/null
source "$work/hosts/scenario.env"

truth_check "$report" "$work/stdout"

# The page's blocks, chips and tables as lines (report_page.py).
python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/report_page.py" "$report" >"$work/page" 2>&1 || true
page_has() { grep -aqxF -- "$1" "$work/page"; }
page_lacks() { ! grep -aqxF -- "$1" "$work/page"; }
# The lines of one block: its heading line, then its rows.
block() { awk -v title="block $1 |" 'index($0, title) == 1 { on = 1; print; next } /^block / { on = 0 } on' "$work/page"; }
block_status() { test "$(block "$1" | head -n 1 | sed 's/.* | //')" = "$2"; }
block_row() { block "$1" | grep -aqxF -- "  $2"; }
not() { ! "$@"; }
graph() { python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$report" "$@"; }
sixb="6b. Default egress (effective metric, lower wins)"
marked_rows() { section "$sixb" | grep -ac '^    >>  ' || true; }
gateway_line() {  # gateway_line ADDRESS IFINDEX RESULT: its section 9 line
  section_line "9. Gateway reachability" "$(printf '  %-39s %-6s ifIndex %-4s %s' "$1" IPv4 "$2" "$3")"
}
internet_line() { section_line "10. Internet reachability (IPv4 / IPv6)" "  223.5.5.5   IPv4 : $1"; }
# An adapter's interface index as section 2 names it.
if_index_of() { sed -nE "s/^  $1  \\(ifIndex ([0-9]+)\\)\$/\\1/p" "$work/stdout" | head -n 1; }

lan_if=$(if_index_of "$LAB_INTERFACE")
check "section 2 names the LAN adapter with its interface index" test -n "$lan_if"
slug() { echo "${1//[.:]/_}"; }
gw="gw-$lan_if-ipv4-$(slug "$LAB_GATEWAY")"
isp="isp-$lan_if-ipv4-$(slug "$LAB_GATEWAY")"

# A row's value, status and meta at once.
row_is() { graph row "$1" "$2" v "$3" && graph row "$1" "$2" status "$4" && graph row "$1" "$2" meta "$5"; }
block_rows() {  # block_rows TITLE ROW...: the block has every one of the rows
  local title="$1"; shift
  local row
  for row in "$@"; do block_row "$title" "$row" || return 1; done
}
block_heading() { test "$(block "$1" | head -n 1)" = "block $1 | $2 | $3"; }
marked_route_is() { grep -aqE "^    >>  [0-9]+ +$1 +${2//./\\.} +ifIndex $3\$" <<<"$(section "$sixb")"; }
selection_marks() {  # selection_marks NEXT-HOP: the page's table marks that route alone
  local marked
  marked=$(grep -a '^table Egress selection (effective metric): >> |' "$work/page" || true)
  test "$(grep -ac . <<<"$marked")" -eq 1 && test "$(awk -F' [|] ' '{print $4}' <<<"$marked")" = "$1"
}

case "$SCENARIO" in
  lan)
    check "223.5.5.5 answers through the gateway" internet_line OK
    check "the gateway's internet row is the answered probe, not a socket" \
      row_is "$gw" internet "$LAB_PUBLIC_RESOLVER" OK "active probe"
    check "the gateway -> ISP edge is the active probe, not bad" graph edge "$gw" internet "$isp" main false
    check "no remote-endpoint node: no socket was seen" graph no-kind remote
    check "the ISP node lists no observed endpoint" graph no-row-prefix "$isp" remote-
    ;;
  lan-internet-down)
    check "section 10: 223.5.5.5 does not answer" internet_line FAIL
    check "section 9: the gateway answers" gateway_line "$LAB_GATEWAY" "$lan_if" OK
    check "the gateway's internet row is the failed probe, not an established socket" \
      row_is "$gw" internet "$LAB_PUBLIC_RESOLVER" FAIL "active probe"
    check "the gateway -> ISP edge is bad" graph edge "$gw" internet "$isp" main true
    check "the ISP node shows the failed probe" graph row "$isp" probe status FAIL
    check "the ISP node lists no observed endpoint" graph no-row-prefix "$isp" remote-
    check "no remote-endpoint node claims an established socket" graph no-kind remote
    check "the chain: the LAN gateway answers" block_status "LAN Gateway" OK
    check "the chain: the Internet / ISP block fails" block_status "Internet / ISP" FAIL
    ;;
  lan-echo-blocked)
    nic_row="gateway-ipv4-$(slug "$LAB_GATEWAY")"
    check "section 9: the gateway ignores its echo" gateway_line "$LAB_GATEWAY" "$lan_if" FAIL
    check "section 10: 223.5.5.5 answers through it" internet_line OK
    check "the gateway node's own echo row stays FAIL" graph row "$gw" address status FAIL
    check "the NIC's gateway row stays FAIL" graph row "nic-$lan_if" "$nic_row" status FAIL
    check "the NIC -> gateway edge is not bad: the public echo went through it" \
      graph edge "nic-$lan_if" "$nic_row" "$gw" main false
    check "the gateway -> ISP edge carries the answered probe" graph edge "$gw" internet "$isp" main false
    check "the LAN Gateway block shows the gateway's timed-out ping" \
      block_rows "LAN Gateway" "address = $LAB_GATEWAY" "ping = timeout"
    check "the LAN Gateway block fails" block_status "LAN Gateway" FAIL
    ;;
  lan-dead-gateway)
    check "section 9: the second gateway does not answer" gateway_line "$LAB_DEAD_GATEWAY" "$lan_if" FAIL
    check "section 9: the first one does" gateway_line "$LAB_GATEWAY" "$lan_if" OK
    check "section 6b lists both default routes" \
      test "$(section "$sixb" | grep -acE "^    (>>|  )  [0-9]+ +$LAB_INTERFACE ")" -eq 2
    check "section 6b marks one route" test "$(marked_rows)" -eq 1
    check "the marked route is the one through the egress gateway" marked_route_is "$LAB_INTERFACE" "$LAB_GATEWAY" "$lan_if"
    check "the page's egress-selection table marks that route alone" selection_marks "$LAB_GATEWAY"
    check "the graph draws app -> NIC -> the answering gateway -> Internet / ISP" \
      graph lan "$LAB_INTERFACE" "$LAB_GATEWAY"
    ;;
  lan-host-route)
    check "section 6b names the host route's gateway as the IPv4 egress gateway" \
      section_line "$sixb" "  IPv4 egress -> $LAB_INTERFACE (ifIndex $lan_if)  src $LAB_CLIENT_ADDRESS  via $LAB_ROUTE_GATEWAY"
    check "section 6b does not mark the default route through the other gateway" test "$(marked_rows)" -eq 0
    check "section 10: 223.5.5.5 answers" internet_line OK
    check "the graph draws app -> NIC -> the host route's gateway -> Internet / ISP" \
      graph lan "$LAB_INTERFACE" "$LAB_ROUTE_GATEWAY"
    check "no main edge leads to an Internet / ISP node behind the default gateway" graph no-edge-into "$isp" main
    check "the Physical NIC block is the LAN adapter with its default gateway" \
      block_rows "Physical NIC" "adapter = $LAB_INTERFACE" "ifIndex = $lan_if" "IPv4 = $LAB_CLIENT_ADDRESS" \
      "gateway = $LAB_GATEWAY"
    check "the Physical NIC block is OK" block_heading "Physical NIC" "upstream carrier" OK
    check "the LAN Gateway block is the host route's gateway, answered as the graph echoed it" \
      block_rows "LAN Gateway" "address = $LAB_ROUTE_GATEWAY" "ping = reachable"
    check "the LAN Gateway block does not name the default gateway" not block_row "LAN Gateway" "address = $LAB_GATEWAY"
    check "the LAN Gateway block is OK" block_status "LAN Gateway" OK
    ;;
  lan-split-nic)
    split_if=$(if_index_of "$LAB_SPLIT_INTERFACE")
    check "section 2 names the second NIC" test -n "$split_if"
    check "section 6b names the second NIC and its router as the IPv4 egress" \
      section_line "$sixb" "  IPv4 egress -> $LAB_SPLIT_INTERFACE (ifIndex $split_if)  src $LAB_SPLIT_ADDRESS  via $LAB_SPLIT_GATEWAY"
    check "section 6b marks no route: the LAN's default route is not the egress" test "$(marked_rows)" -eq 0
    check "section 10: 223.5.5.5 answers through the second NIC" internet_line OK
    check "the Physical NIC block does not name the LAN adapter the system did not select" \
      not block_row "Physical NIC" "adapter = $LAB_INTERFACE"
    check "the Physical NIC block names the second NIC with its address and router" \
      block_rows "Physical NIC" "adapter = $LAB_SPLIT_INTERFACE" "ifIndex = $split_if" "IPv4 = $LAB_SPLIT_ADDRESS" \
      "gateway = $LAB_SPLIT_GATEWAY"
    check "the Physical NIC block says the second NIC was not assessed a carrier, and claims nothing" \
      block_heading "Physical NIC" "egress adapter · not assessed as a carrier" ""
    check "the LAN Gateway block does not show the LAN's gateway" not block_row "LAN Gateway" "address = $LAB_GATEWAY"
    check "the LAN Gateway block is the second NIC's router, which answers" \
      block_rows "LAN Gateway" "address = $LAB_SPLIT_GATEWAY" "ping = reachable"
    check "the LAN Gateway block is OK" block_status "LAN Gateway" OK
    check "the Internet / ISP block is OK through the second NIC" \
      block_rows "Internet / ISP" "egress = $LAB_SPLIT_INTERFACE" "src = $LAB_SPLIT_ADDRESS"
    check "the Internet / ISP block is OK" block_status "Internet / ISP" OK
    ;;
  tun-silent-peer | tun)
    check "section 10: 223.5.5.5 gets no answer through the TUN" internet_line FAIL
    check "the TUN block claims no status of its own" block_status "$LAB_TUN_INTERFACE TUN" ""
    check "the Internet / ISP block names the TUN it was reached through" \
      block_heading "Internet / ISP" "IPv4 reachability via $LAB_TUN_INTERFACE" FAIL
    check "the IPv4 Internet chip says the answer would come via the TUN" \
      bash -c "grep -a '^chip IPv4 Internet' '$work/page' | grep -aF FAIL | grep -aqF 'via TUN'"
    check "section 11: the user information got no reply at all" \
      section_line "11. Kep campus infra (KepConnected targets)" "      (no reply)"
    check "the TCP evidence chip counts the three snapshots that returned a table" \
      page_has "chip TCP evidence = 3 snapshots"
    if [ "$SCENARIO" = tun ]; then
      # The LAN adapter, whose resolver is the TUN's fake-IP peer, is no
      # carrier: the chain has none, and no gateway was pinged for it.
      check "the LAN Gateway block claims no status" block_status "LAN Gateway" ""
      check "the LAN Gateway block says there is no gateway" \
        bash -c "grep -aqE '^  [^=]+ = no gateway\$' <<<\"\$1\"" _ "$(block "LAN Gateway")"
      check "the LAN Gateway block shows no timed-out ping" not block_row "LAN Gateway" "ping = timeout"
    else
      check "the LAN beside the TUN is the carrier" block_row "Physical NIC" "adapter = $LAB_INTERFACE"
      check "its gateway answers" block_rows "LAN Gateway" "address = $LAB_GATEWAY" "ping = reachable"
      check "the LAN Gateway block is OK" block_status "LAN Gateway" OK
    fi
    ;;
  *) fail "no checks for scenario $SCENARIO" ;;
esac
finish
