# A full-tunnel VPN: the WireGuard adapter "wg-office" owns the preferred
# default route, the wired adapter keeps its own and the route to the VPN
# server. Run in the lab's "vpn" scenario, whose routes are the host's: the
# lab's hosts and the VPN's resolver answer through the tunnel
# (host_run_test.sh).
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/vpn.json"
HOST_SCENARIO=vpn

service_and_driver_hits() { grep -aqE '"serviceHits": *[1-9]' "$report" && grep -aqE '"driverHits": *[1-9]' "$report"; }
tunnel_route_first() {
  section "6b. Default egress (effective metric, lower wins)" | grep -a '^    ' | head -1 |
    grep -aqE '^    >>  5 +wg-office +0\.0\.0\.0 +ifIndex 24$'
}

host_checks() {
  # Verdict, roles, egress: built.
  check "the verdict is VISIBLE-TUNNEL, shown as VISIBLE-TUNNEL" graph level VISIBLE-TUNNEL VISIBLE-TUNNEL
  check "the WireGuard adapter is a Tunnel" graph role wg-office Tunnel
  check "6b names the tunnel, on-link, as the IPv4 egress" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "  IPv4 egress -> wg-office (ifIndex 24)  src 10.64.0.2  via "
  check "6b ranks the tunnel's default route first" tunnel_route_first
  check "section 10 reaches 223.5.5.5 through the tunnel" internet_lines "  223.5.5.5   IPv4 : OK" "      egress -> wg-office  src 10.64.0.2"
  check "the wired gateway still answers" \
    section_line "9. Gateway reachability" "  192.168.77.1                            IPv4   ifIndex 7    OK"
  check "the graph draws app -> the tunnel's node as the selected egress" graph tun-route wg-office
  check "the tunnel's node names its driver service" graph row tun-24-l1 service v WireGuard
  check "the tunnel's node asked the VPN's resolver, which answers through the tunnel" \
    graph row tun-24-l1 dns-0 status OK

  check "section 7 lists the WireGuard service process" grep -aqE '^  wireguard +2900 ' "$work/stdout"

  # Stages still to come.
  check "the tunnel service and driver count as hits" service_and_driver_hits
  check "the verdict names the running tunnel service" \
    grep -aqF "running VPN/TUN/redirect/filter driver or service identity" "$report"
  check "the wired adapter is drawn as the Carrier beside the tunnel" graph role Ethernet Carrier
}
