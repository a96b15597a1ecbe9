# Scenario "campus-silent-hosts": the "lan" scenario whose campus portal
# (port 80) and API host (port 8800) accept every connection, read the
# request and never answer or close it (tests/lab/hosts/hostile_host.py,
# kind "silent"); the program has to give each request up at its own limit.
# The resolvers and the route-source target answer as in "lan".
#
# Exported for tests: the "lan" values, and the silent peers' log
# LAB_HOST_LOG/hostile.log (one line per connection, as that host writes it).

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

lan_simulated_hosts() {  # lan_simulated_hosts PYTHON READY-DIR
  local python="$1" ready="$2"
  lan_resolvers "$python" "$ready"
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/hostile_host.py" \
    --tcp "$LAB_CAMPUS_PORTAL:80=silent" --tcp "$LAB_CAMPUS_API:8800=silent" \
    --log "$LAB_HOST_LOG/hostile.log" --ready "$ready/silent" >>"$LAB_HOST_LOG/silent.err" 2>&1
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/tcp_accept_host.py" \
    --listen "$LAB_ROUTE_SOURCE_TARGET:443" --ready "$ready/route-source" >>"$LAB_HOST_LOG/route-source.err" 2>&1
  LAN_HOST_NAMES=(dns silent route-source)
}

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=campus-silent-hosts
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
