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

mixed_port_probed() { grep -aqx '7890 socks5' "$work/hosts/core.log" && grep -aq '^7890 CONNECT ' "$work/hosts/core.log"; }

host_checks() {
  # Verdict, roles, egress: built.
  check "the verdict is VISIBLE-TUNNEL, shown as VISIBLE-TUNNEL" graph level VISIBLE-TUNNEL VISIBLE-TUNNEL
  check "the TUN adapter is a Tunnel" graph role Meta Tunnel
  check "6b names the TUN adapter with its fake-IP source and no gateway" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "  IPv4 egress -> Meta (ifIndex 18)  src 198.18.0.1  via "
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

  check "section 7 lists the core" grep -aqE '^  mihomo +6100 ' "$work/stdout"
  check "section 8 lists the core's mixed port" \
    section_line "8. Local listening ports (all owners; proxy scoring later)" \
    "  127.0.0.1                                7890     6100     mihomo"

  # Stages still to come.
  waits "listener-discovery" "the mixed port was greeted as SOCKS5 and with CONNECT" mixed_port_probed
  waits "core-infos" "the controller was asked for /version with the configured secret" \
    grep -aqx "9090 GET /version HTTP/1.0 auth ok" "$work/hosts/core.log"
  waits "core-infos" "the controller was asked for /connections" grep -aq "^9090 GET /connections " "$work/hosts/core.log"
  waits "core-infos" "the TUN node names the core as its capture owner" \
    graph row-contains tun-18-l1 owner v mihomo
  waits "core-infos" "the core's node is drawn behind the TUN" graph edge tun-18-l1 owner proc-6100-l2 main
}
