# Scenario "tun": the "lan" scenario with a proxy core's TUN interface in
# front of it. The client namespace also holds the TUN interface
# LAB_TUN_INTERFACE ("tun-meta", a tunnel word in its name) with the fake-IP
# address LAB_TUN_ADDRESS/30; the routes 0.0.0.0/1 and 128.0.0.0/1 through
# its peer LAB_TUN_PEER win over the LAN's default route, so the best route
# toward the public resolver leaves through the TUN. The client's resolver is
# the TUN peer. Nothing answers behind the TUN: its user-space end swallows
# every packet.
#
# Exported for tests, beside the "lan" values: LAB_TUN_INTERFACE,
# LAB_TUN_ADDRESS, LAB_TUN_PREFIX_LENGTH, LAB_TUN_PEER (also LAB_DNS_SERVER).

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3

  export LAB_SCENARIO=tun
  export LAB_TUN_INTERFACE=tun-meta
  export LAB_TUN_ADDRESS=198.18.0.1
  export LAB_TUN_PREFIX_LENGTH=30
  export LAB_TUN_PEER=198.18.0.2
  export LAB_DNS_SERVER="$LAB_TUN_PEER"

  local ready="$LAB_TMP/ready/tun"
  lab_background "$CLIENT_NS" "$python" -I "$LAB_DIR/hosts/tun_host.py" --name "$LAB_TUN_INTERFACE" --ready "$ready"
  for _ in $(seq 200); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  if [ ! -f "$ready" ]; then
    echo "lab: the TUN interface's user-space end did not start" >&2
    return 1
  fi
  ip -n "$CLIENT_NS" addr add "$LAB_TUN_ADDRESS/$LAB_TUN_PREFIX_LENGTH" dev "$LAB_TUN_INTERFACE"
  ip -n "$CLIENT_NS" link set "$LAB_TUN_INTERFACE" up
  ip -n "$CLIENT_NS" route add 0.0.0.0/1 via "$LAB_TUN_PEER" dev "$LAB_TUN_INTERFACE"
  ip -n "$CLIENT_NS" route add 128.0.0.0/1 via "$LAB_TUN_PEER" dev "$LAB_TUN_INTERFACE"
  printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$LAB_DNS_SERVER" >"/etc/netns/$CLIENT_NS/resolv.conf"

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
