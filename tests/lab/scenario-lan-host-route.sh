# Scenario "lan-host-route": the "lan" scenario where the public resolver
# LAB_PUBLIC_RESOLVER has a host route of its own through a second router
# on the LAN, LAB_ROUTE_GATEWAY, while the default route still goes through
# LAB_GATEWAY. The router namespace holds that address too (on the same
# link), so the second router exists, answers its echo and carries the
# resolver's traffic.
#
# Exported for tests: the "lan" values and LAB_ROUTE_GATEWAY.

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=lan-host-route
  export LAB_ROUTE_GATEWAY=192.168.77.254
  ip -n "$LAB_ROUTER_NS" addr add "$LAB_ROUTE_GATEWAY/$LAB_PREFIX_LENGTH" dev lan0
  ip -n "$CLIENT_NS" route add "$LAB_PUBLIC_RESOLVER/32" via "$LAB_ROUTE_GATEWAY" dev "$LAB_INTERFACE"
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
