# Scenario "campus-offline": the "lan" scenario whose portal has nobody
# logged in: the user-information call answers, as such a portal does, with
# a JSONP callback around an error object that names the client's address
# but no user.
#
# Exported for tests: the "lan" values, LAB_USER_NAME empty.

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

lan_campus_sites() {
  export LAB_PORTAL_TITLE="Kep Campus Portal (lab, logged out)"
  export LAB_API_TITLE="Kep API (lab)"
  export LAB_USER_NAME=""
  export LAB_USER_REPLY="jQuery112406951({\"client_ip\":\"$LAB_CLIENT_ADDRESS\",\"ecode\":0,\"error\":\"not_online_error\",\"error_msg\":\"\",\"online_ip\":\"$LAB_CLIENT_ADDRESS\",\"res\":\"not_online_error\",\"srun_ver\":\"SRunCGIAuthIntfSvr V1.18 B20211105\",\"st\":1700000000})"
}

scenario_up() {
  lan_scenario_up
  export LAB_SCENARIO=campus-offline
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
