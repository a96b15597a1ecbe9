# Scenario "lan-internet-down": the "lan" scenario whose uplink is gone. The
# gateway and the campus hosts still answer, but the public resolver
# LAB_PUBLIC_RESOLVER (its echo and its DNS) and the route-source target
# LAB_ROUTE_SOURCE_TARGET are routed into a black hole: nothing answers
# there, and no socket toward them is ever established.
#
# Exported for tests: the "lan" values.

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=lan-internet-down
  local host
  for host in "$LAB_PUBLIC_RESOLVER" "$LAB_ROUTE_SOURCE_TARGET"; do
    ip -n "$LAB_ROUTER_NS" addr del "$host/32" dev lo
    ip -n "$LAB_ROUTER_NS" route add blackhole "$host/32"
  done
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
