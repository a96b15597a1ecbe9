# A proxy core that shares a port with another program, on the lab's "lan"
# scenario (host_run_test.sh): mihomo (pid 6100) listens on 0.0.0.0:7890 and
# serves its controller on 127.0.0.1:9097; a development server (pid 6200)
# owns 127.0.0.1:7890, where it speaks SOCKS5 and CONNECT, and
# 127.0.0.1:9090, the address the core's command line names with -ext-ctl.
# A connect to 127.0.0.1:7890 or :9090 reaches the development server, so
# the core's secret never goes there, and its SOCKS5 answer is the
# development server's alone.
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/shared-port.json"
HOST_SCENARIO=lan

host_servers() {  # host_servers LOG-DIR, in the client namespace
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/hosts/proxy_core_host.py" \
    --controller 127.0.0.1:9097 --secret lab-shared-secret \
    --log "$1/core.log" --ready "$1/ready/core" >>"$1/core.err" 2>&1 &
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/hosts/proxy_core_host.py" \
    --mixed 127.0.0.1:7890 --controller 127.0.0.1:9090 --secret devserver-token \
    --log "$1/devserver.log" --ready "$1/ready/devserver" >>"$1/devserver.err" 2>&1 &
  for _ in $(seq 200); do
    [ -f "$1/ready/core" ] && [ -f "$1/ready/devserver" ] && return 0
    sleep 0.05
  done
  echo "the simulated core or development server did not start" >&2
  return 1
}

# A row of one of the report's detail tables: page_row TABLE CELLS (joined with " | ").
page_row() {
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/report_page.py" "$report" | grep -aqxF "table $1: $2"
}
listener_row() { page_row "V5.2 all local listener inventory (audit / collapsed)" "$1"; }

host_checks() {
  local devserver="$work/hosts/devserver.log" core="$work/hosts/core.log"
  check "the development server was asked on 127.0.0.1:9090 and :7890" \
    bash -c "grep -aqx '9090 GET /version HTTP/1.0' '$devserver' && grep -aqx '7890 GET /version HTTP/1.0' '$devserver'"
  check "no request to the development server carried an Authorization header" \
    bash -c "! grep -aq ' auth ' '$devserver'"
  check "the core's own controller was asked for /version with its secret" \
    grep -aqx "9097 GET /version HTTP/1.0 auth ok" "$core"
  check "and for /connections with it" grep -aqx "9097 GET /connections HTTP/1.0 auth ok" "$core"
  check "the core's secret appears nowhere" nowhere lab-shared-secret

  check "127.0.0.1:7890 got one SOCKS5 greeting: the development server's probe, not the wildcard's" \
    test "$(grep -acx '7890 socks5' "$devserver")" -eq 1
  check "the development server's listener is credited with SOCKS5" \
    listener_row "candidate | 127.0.0.1:7890 | 6200 | devserver | 8.5 | 0 | 0 | false | SOCKS5 negotiation + common proxy port (weak)"
  check "the core's wildcard is not, and says why it was not probed" \
    listener_row "candidate | 0.0.0.0:7890 | 6100 | mihomo | 4.5 | 0 | 0 | false | known proxy/tunnel process identity + common proxy port (weak) + active probe skipped, 127.0.0.1:7890 held by another process"
  check "the core's roll-up has no protocol listener" \
    page_row "V5.2 proxy candidate processes (entity-level)" \
    "candidate | 6100 | mihomo | 4.5 | 2 | 2 | 0 | 0 | 0 | false | known proxy/tunnel process identity | known proxy/tunnel process identity + common proxy port (weak) + active probe skipped, 127.0.0.1:7890 held by another process"
  check "the verdict counts one owner of a proxy-protocol listener" graph interception protocolProxyProcesses 1
  check "which scores 4" graph interception score 4.0
  check "the level is POSSIBLE, shown as POSSIBLE" graph level POSSIBLE POSSIBLE
}
