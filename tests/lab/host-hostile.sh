# The lab's "hostile" host on its scenario (host_run_test.sh): the peers of
# tests/lab/scenario-hostile.sh, and what only a host whose sockets have
# owners shows: v2rayN (a known tool) owns the loopback listener that
# accepts and never answers and the one that sends binary garbage, so both
# are listener candidates and get the SOCKS5 and HTTP CONNECT greetings.
# Five proxy cores name the hostile controllers in their configuration
# files (the fifth's is 4 MiB of line feeds before that line), the sixth has
# none. The same time, memory and peer checks as the Wine run
# (hostile-checks.sh), beside the same run without the floods.
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/hostile.json"
HOST_SCENARIO=hostile
# shellcheck source=tests/lab/hostile-checks.sh
source "$QUORVEL_SOURCE_DIR/tests/lab/hostile-checks.sh"

# The same host without the floods: the scenario without its flooding
# controllers, the fifth core's configuration without its line feeds.
host_baseline() {  # host_baseline HOST-FILE
  export LAB_HOSTILE_FLOOD=0
  python3 -I - "$HOST_FILE" "$1" <<'PY'
import json, sys
host = json.load(open(sys.argv[1], encoding="utf-8"))
host["files"]["C:\\Tools\\clash-meta\\config.yaml"] = "mixed-port: 7890\nexternal-controller: 127.0.0.1:29095\n"
json.dump(host, open(sys.argv[2], "w", encoding="utf-8"), indent=2)
PY
}

host_checks() {
  hostile_checks Ethernet

  # The listener probes: each listener got the SOCKS5 greeting (05 01 00)
  # and, that failing, the CONNECT request, and was left at the probes'
  # limits (140 ms and 180 ms; a second is the check's margin).
  local listener kind
  for listener in "$LAB_HOSTILE_SILENT=silent" "$LAB_HOSTILE_GARBAGE=garbage"; do
    kind=${listener#*=}
    check "the $kind listener got the SOCKS5 greeting and was left within a second" \
      peer_held_between hostile-local.log "${listener%%=*}" "$kind" 050100 0 1000
    check "the $kind listener got the CONNECT request and was left within a second" \
      peer_held_between hostile-local.log "${listener%%=*}" "$kind" "$(printf 'CONNECT 127.0.0.1:9' | od -An -tx1 | tr -d ' \n')" 0 1000
  done
  check "neither listener is taken for a proxy" \
    bash -c "! grep -aqE 'SOCKS5 negotiation|HTTP CONNECT / ' '$report'"
  check "the verdict sees no proxy protocol on a local listener" \
    bash -c "! grep -aqF 'proxy protocol detected on local listener' '$report'"
  check "section 8 lists both listeners of v2rayN" bash -c "
    section_text=\$(awk '/^  8\\. Local listening ports/,/^  9\\. /' '$work/stdout')
    grep -aqxF '  127.0.0.1                                ${LAB_HOSTILE_SILENT##*:}    7100     v2rayN' <<<\"\$section_text\" &&
      grep -aqxF '  127.0.0.1                                ${LAB_HOSTILE_GARBAGE##*:}    7100     v2rayN' <<<\"\$section_text\""
  check "the NIC node's first resolver answered with the oversized reply's address" graph row nic-7 dns-0 status OK
  check "the NIC node's second resolver, whose names loop, failed" graph row nic-7 dns-1 status FAIL
}
