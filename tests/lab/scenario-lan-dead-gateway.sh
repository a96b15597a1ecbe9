# Scenario "lan-dead-gateway": the "lan" scenario with a second IPv4
# default route on the same interface, through LAB_DEAD_GATEWAY at a higher
# metric (LAB_DEAD_METRIC). No host holds that address: its echo gets no
# answer, and the system keeps using the first gateway.
#
# Exported for tests: the "lan" values, LAB_DEAD_GATEWAY and LAB_DEAD_METRIC.

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=lan-dead-gateway
  export LAB_DEAD_GATEWAY=192.168.77.254
  export LAB_DEAD_METRIC=200
  ip -n "$CLIENT_NS" route add default via "$LAB_DEAD_GATEWAY" dev "$LAB_INTERFACE" metric "$LAB_DEAD_METRIC"
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
