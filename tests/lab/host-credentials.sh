# Credentials that the run may use but never show: the proxy passwords of
# WinINET's ProxyServer, of its PAC URL and of the WinHTTP proxy; the
# controller secrets on two Run values that the software inventory finds
# (WinINET points at 127.0.0.1:7897, which nothing serves); and the secret of
# a running mihomo core whose launcher quoted the option as a whole argument. Each one is
# looked for in standard output, standard error, the report and every file
# the run wrote. Run in the lab's "lan" scenario; the core's mixed port and
# controller are simulated on loopback (host_run_test.sh), the controller
# answering only the secret as the core reads it ("hunter2 x").
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/credentials.json"
HOST_SCENARIO=lan

host_servers() {  # host_servers LOG-DIR, in the client namespace
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/hosts/proxy_core_host.py" \
    --mixed 127.0.0.1:7890 --controller 127.0.0.1:9090 --secret "hunter2 x" \
    --log "$1/core.log" --ready "$1/ready/core" >>"$1/core.err" 2>&1 &
  for _ in $(seq 200); do [ -f "$1/ready/core" ] && return 0; sleep 0.05; done
  echo "the simulated core did not start" >&2
  return 1
}

# Section 4 lists both Run values with their secrets masked, and nothing
# else of the inventory.
inventory_lines() {
  local expected
  expected=$(printf '%s\n' \
    '  Inventory     : 2 hit(s)' \
    '    autostart  Mihomo Core  C:\Tools\mihomo.exe -d C:\Tools -ext-ctl 127.0.0.1:9090 -secret ***' \
    '    autostart  Clash Verge  "C:\Program Files\Clash Verge\clash-verge.exe" "--secret=***" --silent')
  test "$(section "4. Windows proxy (WinINET)" | sed '/^$/d' | tail -n 3)" = "$expected"
}

host_checks() {
  # What the run must never show, wherever it wrote.
  check "the first Run value's secret is shown nowhere" nowhere "Sup3rS3cret"
  check "the second Run value's secret is shown nowhere" nowhere "quokka"
  check "the running core's secret is shown nowhere" nowhere "hunter2"
  check "the ProxyServer password is shown nowhere" nowhere "Wininet#Pw1"
  check "the PAC URL's password is shown nowhere" nowhere "Pw2"
  check "the WinHTTP password is shown nowhere" nowhere "WinHttpPw3"
  check "section 4 shows the ProxyServer with its password masked" \
    grep -aqxF '  ProxyServer   : http=***@127.0.0.1:7897;https=127.0.0.1:7897' "$work/stdout"
  check "section 5 shows the WinHTTP proxy with its password masked" \
    grep -aqxF '    Proxy Server(s) :  ***@192.168.77.2:8080' "$work/stdout"
  check "section 4 lists both Run values, each secret masked" inventory_lines

  # The secret as the core reads its quoted argument reached its controller.
  check "the controller was asked for /version with the core's secret" \
    grep -aqx "9090 GET /version HTTP/1.0 auth ok" "$work/hosts/core.log"
  check "the controller was asked for /connections with it" \
    grep -aqx "9090 GET /connections HTTP/1.0 auth ok" "$work/hosts/core.log"
  check "no request carried a wrong secret" bash -c "! grep -aq ' auth wrong' '$work/hosts/core.log'"
  check "section 7 lists the core" grep -aqE '^  mihomo +6100 ' "$work/stdout"
}
