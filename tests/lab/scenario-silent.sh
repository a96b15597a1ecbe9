# Scenario "silent": the client namespace of the "lan" scenario (one
# ethernet-like interface on a /24, a default route through a gateway, the
# first campus resolver as its DNS server), but nothing at the other end
# answers: the link's far end lives in a namespace of its own with no address
# and no IPv6, so the gateway never answers ARP, and with it no resolver,
# campus host or 1.1.1.1 answers anything. Every probe runs into its own
# time limit.
#
# With Linux's default neighbour settings a connect through a gateway that
# never answers ARP fails with "no route to host" after three solicitations
# one second apart, which would cut the 4 to 8 s limits of the campus probes
# short. The client waits 30 s between solicitations instead, so the
# gateway's neighbour entry stays incomplete (packets queued, no error) for
# far longer than a run.
#
# Exported for tests: the "lan" values (LAB_INTERFACE, LAB_CLIENT_ADDRESS,
# LAB_GATEWAY, LAB_DNS_SERVER, the probe targets...) with LAB_SCENARIO=silent,
# and LAB_HOST_LOG with scenario.env as in "lan" (no host keeps a log).

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"

scenario_up() {
  export LAB_SCENARIO=silent
  export LAB_ROUTER_NS="$LAB_ID-wire"
  export LAB_INTERFACE=eth0
  export LAB_MAC=02:51:76:4c:41:0b
  export LAB_CLIENT_ADDRESS=192.168.77.10
  export LAB_PREFIX_LENGTH=24
  export LAB_GATEWAY=192.168.77.1
  lab_probe_targets
  export LAB_HOST_LOG="${LAB_LOG_DIR:-$LAB_TMP/hosts}"
  mkdir -p "$LAB_HOST_LOG"

  lab_netns "$LAB_ROUTER_NS"
  ip -n "$CLIENT_NS" link add "$LAB_INTERFACE" address "$LAB_MAC" type veth peer name lan0 netns "$LAB_ROUTER_NS"
  # The far end: up (the client's link has a carrier), no address, no IPv6,
  # so it answers neither ARP nor neighbour discovery.
  ip netns exec "$LAB_ROUTER_NS" sysctl -qw net.ipv6.conf.lan0.disable_ipv6=1
  ip -n "$LAB_ROUTER_NS" link set lan0 up

  ip netns exec "$CLIENT_NS" sysctl -qw "net.ipv4.neigh.$LAB_INTERFACE.retrans_time_ms=30000"
  ip netns exec "$CLIENT_NS" sysctl -qw "net.ipv4.neigh.$LAB_INTERFACE.mcast_solicit=3"
  ip netns exec "$CLIENT_NS" sysctl -qw "net.ipv4.neigh.$LAB_INTERFACE.app_solicit=0"
  ip -n "$CLIENT_NS" addr add "$LAB_CLIENT_ADDRESS/$LAB_PREFIX_LENGTH" dev "$LAB_INTERFACE"
  ip -n "$CLIENT_NS" link set "$LAB_INTERFACE" up
  ip -n "$CLIENT_NS" route add default via "$LAB_GATEWAY" dev "$LAB_INTERFACE"
  ip netns exec "$CLIENT_NS" sysctl -qw net.ipv4.ping_group_range="0 2147483647"

  mkdir -p "/etc/netns/$CLIENT_NS"
  printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$LAB_DNS_SERVER" >"/etc/netns/$CLIENT_NS/resolv.conf"

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var-}"; done >"$LAB_HOST_LOG/scenario.env"
}
