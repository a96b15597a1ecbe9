# Checks of a whole-program run in the "tun" scenario, sourced by
# program_run_test.sh after its first run ($work/stdout and the scenario's
# values in $work/hosts/scenario.env).

# shellcheck source=/dev/null
source "$work/hosts/scenario.env"

tun_stdout_line() { grep -aqE -- "$1" "$work/stdout"; }

check "the IPv4 egress is the TUN adapter with its fake-IP source and the peer its split routes lead to" \
  tun_stdout_line "^  IPv4 egress -> $LAB_TUN_INTERFACE \\(ifIndex [0-9]+\\)  src $LAB_TUN_ADDRESS  via $LAB_TUN_PEER\$"
check "the LAN gateway beside the TUN still answers its echo" \
  tun_stdout_line "^  $LAB_GATEWAY +IPv4 +ifIndex [0-9]+ +OK\$"
check "the public resolver's echo goes into the TUN and gets no answer" \
  bash -c "grep -aqE '^  $LAB_PUBLIC_RESOLVER   IPv4 : FAIL\$' '$work/stdout' &&
    grep -aqE '^      egress -> $LAB_TUN_INTERFACE  src $LAB_TUN_ADDRESS\$' '$work/stdout'"

# The report's graph document (window.QV): the applications node's default
# route leads to the TUN adapter's node.
check "the graph document draws app -> TUN node" \
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$work/out/${reports[0]:-none}" tun \
  "$LAB_TUN_INTERFACE"
