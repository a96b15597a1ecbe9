# Scenario "tun-silent-peer": the "tun" scenario whose LAN keeps the campus
# resolver (the TUN's fake-IP peer is not the system's resolver), so the LAN
# adapter stays an ordinary carrier beside the TUN. The TUN captures the
# default traffic and its peer answers nothing: the public resolver's echo
# fails through it while the LAN gateway answers.
#
# Exported for tests: the "tun" values, LAB_DNS_SERVER the campus resolver.

# shellcheck source=tests/lab/scenario-tun.sh
source "$LAB_DIR/scenario-tun.sh"
eval "tun_$(declare -f scenario_up)"

scenario_up() {
  tun_scenario_up
  export LAB_SCENARIO=tun-silent-peer
  export LAB_DNS_SERVER="$LAB_CAMPUS_RESOLVER1"
  printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$LAB_DNS_SERVER" >"/etc/netns/$CLIENT_NS/resolv.conf"
  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
