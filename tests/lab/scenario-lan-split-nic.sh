# Scenario "lan-split-nic": the "lan" scenario with a second ethernet-like
# interface LAB_SPLIT_INTERFACE on its own /24 (LAB_SPLIT_ADDRESS, its
# router LAB_SPLIT_GATEWAY in namespace LAB_SPLIT_NS). The routes 0.0.0.0/1
# and 128.0.0.0/1 through that router win over the LAN's default route, so
# the system sends the public resolver's traffic out of the second
# interface, which holds no default route of its own. The second router
# answers for the public resolver (echo only); the route-source target
# behind it accepts nothing.
#
# Exported for tests: the "lan" values, LAB_SPLIT_NS, LAB_SPLIT_INTERFACE,
# LAB_SPLIT_MAC, LAB_SPLIT_ADDRESS and LAB_SPLIT_GATEWAY.

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=lan-split-nic
  export LAB_SPLIT_NS="$LAB_ID-split"
  export LAB_SPLIT_INTERFACE=eth1
  export LAB_SPLIT_MAC=02:51:76:4c:42:0b
  export LAB_SPLIT_ADDRESS=192.168.88.10
  export LAB_SPLIT_GATEWAY=192.168.88.1
  lab_netns "$LAB_SPLIT_NS"
  ip -n "$CLIENT_NS" link add "$LAB_SPLIT_INTERFACE" address "$LAB_SPLIT_MAC" type veth peer name lan1 netns "$LAB_SPLIT_NS"
  ip -n "$CLIENT_NS" addr add "$LAB_SPLIT_ADDRESS/24" dev "$LAB_SPLIT_INTERFACE"
  ip -n "$CLIENT_NS" link set "$LAB_SPLIT_INTERFACE" up
  ip -n "$CLIENT_NS" route add 0.0.0.0/1 via "$LAB_SPLIT_GATEWAY" dev "$LAB_SPLIT_INTERFACE"
  ip -n "$CLIENT_NS" route add 128.0.0.0/1 via "$LAB_SPLIT_GATEWAY" dev "$LAB_SPLIT_INTERFACE"
  ip -n "$LAB_SPLIT_NS" addr add "$LAB_SPLIT_GATEWAY/24" dev lan1
  ip -n "$LAB_SPLIT_NS" link set lan1 up
  ip -n "$LAB_SPLIT_NS" addr add "$LAB_PUBLIC_RESOLVER/32" dev lo
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
