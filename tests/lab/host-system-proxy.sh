# A system proxy: WinINET points at 127.0.0.1:10809, the listener of a known
# tool (v2rayN); the traffic itself leaves through the wired adapter. The
# proxy settings carry passwords (ProxyServer's http entry, the PAC URL, the
# WinHTTP proxy, whose bypass line holds an "@"): none is shown or written.
# Run in the lab's "lan" scenario; the tool's two listeners are simulated on
# loopback (host_run_test.sh).
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/system-proxy.json"
HOST_SCENARIO=lan

host_servers() {  # host_servers LOG-DIR, in the client namespace
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/hosts/proxy_core_host.py" \
    --mixed 127.0.0.1:10808 --mixed 127.0.0.1:10809 \
    --log "$1/proxy.log" --ready "$1/ready/proxy" >>"$1/proxy.err" 2>&1 &
  for _ in $(seq 200); do [ -f "$1/ready/proxy" ] && return 0; sleep 0.05; done
  echo "the simulated proxy did not start" >&2
  return 1
}

os_route_to_nic() { graph edge app default nic-7 main || graph edge app default nic-7 alt; }
nic_to_isp() {
  graph edge nic-7 gateway-ipv4-192_168_77_1 gw-7-ipv4-192_168_77_1 main &&
    graph edge gw-7-ipv4-192_168_77_1 internet isp-7-ipv4-192_168_77_1 main
}
no_tunnel() { ! graph level VISIBLE-TUNNEL VISIBLE-TUNNEL; }
wininet_proxy() {
  section_line "4. Windows proxy (WinINET)" "  ProxyEnable   : 1" &&
    section_line "4. Windows proxy (WinINET)" "  ProxyServer   : http=***@127.0.0.1:10809;https=127.0.0.1:10809" &&
    section_line "4. Windows proxy (WinINET)" '  AutoConfigURL :  http:\\pac.lab.example\proxy.pac'
}
winhttp_proxy() {
  section "5. WinHTTP proxy" |
    grep -aqF '    Proxy Server(s) :  http=***@192.168.77.2:8080;https=192.168.77.2:8443'
}
# Both WinHTTP entries are configured proxies, the bypass line's "@" erases
# neither; the WinINET one stays the first, the tool's.
winhttp_endpoints() {
  graph edge app policy-2 cfgproxy-192_168_77_2_8080 policy &&
    graph edge app policy-3 cfgproxy-192_168_77_2_8443 policy &&
    graph row app policy-2 v "HTTP 192.168.77.2:8080" && graph row app policy-3 v "HTTPS 192.168.77.2:8443" &&
    graph no-row-prefix app policy-4
}
# No password, and no part of one, in anything the run printed or wrote.
no_password() {
  local secret
  for secret in Pr0xyPw Pac/Pw9 Pw9 WinHttpPw7 'lab:' 'ops:'; do
    if grep -arlF -- "$secret" "$work/stdout" "$work/stderr" "$work/out"; then
      echo "\"$secret\" was shown or written" >&2
      return 1
    fi
  done
}
tool_node() { graph label proc-7300-l1 v2rayN && graph row proc-7300-l1 policy v WinINET; }
mixed_ports_probed() {
  grep -aqx '10808 socks5' "$work/hosts/proxy.log" && grep -aqx '10809 socks5' "$work/hosts/proxy.log" &&
    ! grep -aq '^1080[89] CONNECT ' "$work/hosts/proxy.log"
}
client_not_downstream() { ! graph edge proc-7300-l1 local-pid-5540 proc-5540-l2 main 2>/dev/null; }
explicit_proxy() {
  local level
  python3 -I -c 'import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1])
from graph_document import load
sys.exit(any(n["id"] == "intercept-evidence" for n in load(sys.argv[2])["nodes"]))' \
    "$QUORVEL_SOURCE_DIR/tests/lab" "$report" || return 1
  for level in NONE POSSIBLE LIKELY; do graph level "$level" EXPLICIT-PROXY && return 0; done
  return 1
}

host_checks() {
  # Roles, egress and the direct route: built.
  check "the wired adapter is a Carrier" graph role Ethernet Carrier
  check "6b names the wired adapter as the IPv4 egress" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "  IPv4 egress -> Ethernet (ifIndex 7)  src 192.168.77.10  via 192.168.77.1"
  check "section 10 reaches 223.5.5.5 through the wired adapter" internet_lines "  223.5.5.5   IPv4 : OK" "      egress -> Ethernet  src 192.168.77.10"
  check "the OS route reaches the NIC node" os_route_to_nic
  check "the NIC node leads to its gateway and the Internet / ISP" nic_to_isp
  check "no tunnel is claimed" no_tunnel

  check "section 4 shows the system proxy" wininet_proxy
  check "the header chip shows the WinINET proxy" bash -c \
    "python3 -I '$QUORVEL_SOURCE_DIR/tests/lab/report_page.py' '$report' | grep -aqxF 'chip WinINET proxy = on (http=***@127.0.0.1:10809;https=127.0.0.1:10809)'"
  check "section 5 shows the WinHTTP proxy without its password" winhttp_proxy
  check "the PAC row shows the URL without its password" \
    graph row app pac v ' http:\\pac.lab.example\proxy.pac'
  check "both WinHTTP entries are drawn as configured proxies" winhttp_endpoints
  check "no proxy password in standard output, standard error or any file written" no_password
  check "section 7 lists v2rayN" grep -aqE '^  v2rayN +7300 ' "$work/stdout"
  check "section 8 lists the tool's HTTP port" \
    section_line "8. Local listening ports (all owners; proxy scoring later)" \
    "  127.0.0.1                                10809    7300     v2rayN"
  check "section 4 names the tool that owns the proxy's listener" \
    section_line "4. Windows proxy (WinINET)" "  Owner         : v2rayN (pid 7300)"
  check "the configured endpoint leads to the tool's process node" \
    graph edge app policy-1 proc-7300-l1 policy
  check "that node is the tool, marked by the WinINET policy" tool_node
  check "the OS route becomes the direct branch beside the policy" graph edge app default nic-7 alt
  # No listener outside the tool's process and no tunnel evidence: the
  # configured proxy's owner explains the host.
  check "the verdict is shown as EXPLICIT-PROXY, with no interception sidecar" explicit_proxy
  check "the header chip shows EXPLICIT-PROXY" grep -aqE '<span class="chip">Interception <b class="[^"]*">EXPLICIT-PROXY</b>' "$report"
  check "the tool's own connection leaves through the wired adapter" \
    graph edge proc-7300-l1 route-7-ipv4-192_168_77_1 nic-7 main
  check "that route is a carrier row of the tool's node" graph row proc-7300-l1 route-7-ipv4-192_168_77_1 k carrier
  check "the browser whose connection the tool accepted is not drawn after it" client_not_downstream

  # Stages still to come.
  check "both mixed ports answered the SOCKS5 greeting, and neither was asked for CONNECT" mixed_ports_probed
  check "the tool's two listeners are the candidates, of one process" grep -aqF "1 proc / 2 endpoints" "$report"
  check "the verdict counts the tool as an owner of a proxy-protocol listener" \
    grep -aqF "proxy protocol detected on local listener owner process(es)" "$report"
}
