# A proxy core (mihomo) captures the traffic through its TUN adapter "Meta"
# (fake-IP address, split default routes); run in the lab's "tun" scenario,
# whose TUN swallows what is routed into it. The core's mixed port and
# controller are simulated on loopback (host_run_test.sh).
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/tun-core.json"
HOST_SCENARIO=tun

host_servers() {  # host_servers LOG-DIR, in the client namespace
  local connections
  connections='{"downloadTotal": 0, "uploadTotal": 0, "connections": [{"id": "lab-1",
    "metadata": {"network": "tcp", "type": "TUN", "sourceIP": "198.18.0.1", "destinationIP": "198.18.0.23",
      "sourcePort": "50600", "destinationPort": "443", "host": "www.example.com",
      "process": "msedge.exe", "processPath": "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"},
    "chains": ["lab-relay"], "rule": "Match", "rulePayload": ""}]}'
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/hosts/proxy_core_host.py" \
    --mixed 127.0.0.1:7890 --controller 127.0.0.1:9090 --secret lab-core-secret --connections "$connections" \
    --log "$1/core.log" --ready "$1/ready/core" >>"$1/core.err" 2>&1 &
  for _ in $(seq 200); do [ -f "$1/ready/core" ] && return 0; sleep 0.05; done
  echo "the simulated core did not start" >&2
  return 1
}

# A SOCKS5 server is not asked for CONNECT as well.
mixed_port_probed() { grep -aqx '7890 socks5' "$work/hosts/core.log" && ! grep -aq '^7890 CONNECT ' "$work/hosts/core.log"; }
protocol_verdict() { grep -aqF "proxy protocol detected on local listener owner process(es)" "$report"; }

wired_chain() {
  graph edge nic-7 gateway-ipv4-192_168_77_1 gw-7-ipv4-192_168_77_1 main &&
    graph edge gw-7-ipv4-192_168_77_1 internet isp-7-ipv4-192_168_77_1 main
}

host_checks() {
  # Verdict, roles, egress: built.
  check "the verdict is VISIBLE-TUNNEL, shown as VISIBLE-TUNNEL" graph level VISIBLE-TUNNEL VISIBLE-TUNNEL
  check "the TUN adapter is a Tunnel" graph role Meta Tunnel
  check "6b names the TUN adapter with its fake-IP source and the peer its split routes lead to" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "  IPv4 egress -> Meta (ifIndex 18)  src 198.18.0.1  via 198.18.0.2"
  check "6b lists the wired default route, unmarked: the split routes win" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "        25     Ethernet                           192.168.77.1     ifIndex 7"
  check "section 10: the public resolver's echo goes into the TUN and gets no answer" internet_lines "  223.5.5.5   IPv4 : FAIL" "      egress -> Meta  src 198.18.0.1"
  check "the LAN gateway beside the TUN still answers" \
    section_line "9. Gateway reachability" "  192.168.77.1                            IPv4   ifIndex 7    OK"
  check "the graph draws app -> the TUN node as the selected egress" graph tun-route Meta
  check "the TUN node lists its fake-IP signals" graph row-contains tun-18-l1 signals v "198.18/15 or fdfe:: style DNS"
  check "the fake-IP DNS behind the TUN gets no answer" graph row tun-18-l1 dns-0 status FAIL
  check "the core's secret appears nowhere" nowhere lab-core-secret
  check "the campus portal's route enters the TUN: the wired carrier is its first candidate (0.58)" \
    python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/campus_document.py" "$report" --portal 10.248.98.30 --api 10.248.98.31 \
    --portal-status any --tunnel-carrier 192.168.77.1

  check "section 7 lists the core" grep -aqE '^  mihomo +6100 ' "$work/stdout"
  check "section 8 lists the core's mixed port" \
    section_line "8. Local listening ports (all owners; proxy scoring later)" \
    "  127.0.0.1                                7890     6100     mihomo"

  # The core: its controller asked with the configuration's secret, the
  # core drawn behind the TUN as its capture owner, with its controller,
  # find-process mode and listeners by owner pid.
  check "the controller was asked for /version with the configured secret" \
    grep -aqx "9090 GET /version HTTP/1.0 auth ok" "$work/hosts/core.log"
  check "the controller was asked for /connections with it" \
    grep -aqx "9090 GET /connections HTTP/1.0 auth ok" "$work/hosts/core.log"
  check "no request carried a wrong secret" bash -c "! grep -aq ' auth wrong' '$work/hosts/core.log'"
  check "the TUN node names the core as its capture owner" graph row tun-18-l1 capture-6100 v mihomo
  check "the core's node is drawn behind the TUN" graph edge tun-18-l1 capture-6100 proc-6100-l2 main
  check "the core's node shows the controller that answered" graph row proc-6100-l2 api v "http://127.0.0.1:9090"
  check "the core's node shows its find-process mode" graph row proc-6100-l2 findproc v strict
  check "the core's node lists its listeners by owner pid" graph row-contains proc-6100-l2 listeners v 127.0.0.1:7890

  # The listener probes.
  check "the mixed port was greeted as SOCKS5, and only so" mixed_port_probed
  check "the known core's controller port, no SOCKS5 server, got the CONNECT request" \
    grep -aqx '9090 CONNECT 127.0.0.1:9 HTTP/1.1' "$work/hosts/core.log"
  check "the verdict counts the core as an owner of a proxy-protocol listener" protocol_verdict
  # The mixed port (SOCKS5, known tool, common port: 12.5) and the controller
  # port (known tool: 4) are candidates, the RPC listeners of svchost are not.
  check "the core's two listeners are the candidates, of one process" \
    grep -aqF "1 proc / 2 endpoints" "$report"
  check "the core's own connection leaves through the wired adapter" \
    graph edge proc-6100-l2 route-7-ipv4-192_168_77_1 nic-7 main
  check "that adapter's chain goes on to the gateway and the Internet / ISP" wired_chain
}
