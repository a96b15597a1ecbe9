# Scenario "lan-echo-blocked": the "lan" scenario with its gateway in a
# namespace of its own (LAB_EDGE_NS) that ignores every echo sent to it but
# forwards: the simulated hosts, the public resolver among them, sit one hop
# further in the router namespace and answer as in "lan". So the gateway's
# own echo fails while 223.5.5.5 answers through it.
#
# Exported for tests: the "lan" values, LAB_EDGE_NS, LAB_UPLINK_EDGE and
# LAB_UPLINK_ROUTER (the two ends of the link between gateway and router).

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=lan-echo-blocked
  export LAB_EDGE_NS="$LAB_ID-edge"
  export LAB_UPLINK_EDGE=10.77.0.1
  export LAB_UPLINK_ROUTER=10.77.0.2
  lab_netns "$LAB_EDGE_NS"

  # The LAN's far end moves to the gateway's namespace (its address goes
  # with the move and is set again there); the router keeps its hosts.
  ip -n "$LAB_ROUTER_NS" link set lan0 netns "$LAB_EDGE_NS"
  ip -n "$LAB_EDGE_NS" addr add "$LAB_GATEWAY/$LAB_PREFIX_LENGTH" dev lan0
  ip -n "$LAB_EDGE_NS" link set lan0 up
  ip -n "$LAB_EDGE_NS" link add up0 type veth peer name up0 netns "$LAB_ROUTER_NS"
  ip -n "$LAB_EDGE_NS" addr add "$LAB_UPLINK_EDGE/30" dev up0
  ip -n "$LAB_EDGE_NS" link set up0 up
  ip -n "$LAB_EDGE_NS" route add default via "$LAB_UPLINK_ROUTER" dev up0
  ip netns exec "$LAB_EDGE_NS" sysctl -qw net.ipv4.ip_forward=1
  ip netns exec "$LAB_EDGE_NS" sysctl -qw net.ipv4.icmp_echo_ignore_all=1
  ip -n "$LAB_ROUTER_NS" addr add "$LAB_UPLINK_ROUTER/30" dev up0
  ip -n "$LAB_ROUTER_NS" link set up0 up
  ip -n "$LAB_ROUTER_NS" route add "192.168.77.0/$LAB_PREFIX_LENGTH" via "$LAB_UPLINK_EDGE" dev up0

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
