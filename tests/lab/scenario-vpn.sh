# Scenario "vpn": the "lan" scenario with a full-tunnel VPN in front of it.
# The client namespace also holds the link LAB_VPN_INTERFACE ("wg-office")
# with LAB_VPN_ADDRESS/32; its default route (metric 5) wins over the LAN's
# (metric 25), and only the VPN server LAB_VPN_SERVER is routed through the
# LAN gateway. The far end of the link is the router namespace, so every
# simulated host of "lan" answers through the tunnel; the VPN's resolver
# LAB_VPN_RESOLVER answers there too.
#
# Exported for tests, beside the "lan" values: LAB_VPN_INTERFACE,
# LAB_VPN_ADDRESS, LAB_VPN_RESOLVER, LAB_VPN_SERVER (also LAB_DNS_SERVER).

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

scenario_up() {
  lan_scenario_up
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3

  export LAB_SCENARIO=vpn
  export LAB_VPN_INTERFACE=wg-office
  export LAB_VPN_ADDRESS=10.64.0.2
  export LAB_VPN_RESOLVER=10.64.0.1
  export LAB_VPN_SERVER=198.51.100.7
  export LAB_DNS_SERVER="$LAB_VPN_RESOLVER"

  ip -n "$CLIENT_NS" link add "$LAB_VPN_INTERFACE" type veth peer name vpn0 netns "$LAB_ROUTER_NS"
  ip -n "$CLIENT_NS" addr add "$LAB_VPN_ADDRESS/32" dev "$LAB_VPN_INTERFACE"
  ip -n "$CLIENT_NS" link set "$LAB_VPN_INTERFACE" up
  ip -n "$LAB_ROUTER_NS" addr add "$LAB_VPN_RESOLVER/32" dev vpn0
  ip -n "$LAB_ROUTER_NS" link set vpn0 up
  ip -n "$LAB_ROUTER_NS" route add "$LAB_VPN_ADDRESS/32" dev vpn0
  ip -n "$CLIENT_NS" route add "$LAB_VPN_RESOLVER/32" dev "$LAB_VPN_INTERFACE"
  ip -n "$CLIENT_NS" route del default
  ip -n "$CLIENT_NS" route add default via "$LAB_VPN_RESOLVER" dev "$LAB_VPN_INTERFACE" src "$LAB_VPN_ADDRESS" metric 5
  ip -n "$CLIENT_NS" route add default via "$LAB_GATEWAY" dev "$LAB_INTERFACE" metric 25
  ip -n "$CLIENT_NS" route add "$LAB_VPN_SERVER/32" via "$LAB_GATEWAY" dev "$LAB_INTERFACE"
  printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$LAB_DNS_SERVER" >"/etc/netns/$CLIENT_NS/resolv.conf"

  local ready="$LAB_TMP/ready/vpn-dns"
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/dns_host.py" --listen "$LAB_VPN_RESOLVER" \
    --zone "$LAB_PROBE_HOST=$LAB_DNS_ANSWER" --log "$LAB_HOST_LOG/dns-vpn.log" --ready "$ready" \
    >>"$LAB_HOST_LOG/dns-vpn.err" 2>&1
  for _ in $(seq 200); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  if [ ! -f "$ready" ]; then
    echo "lab: the VPN's resolver did not start" >&2
    return 1
  fi

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}
