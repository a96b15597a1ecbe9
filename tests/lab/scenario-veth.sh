# Scenario "veth": the client namespace has one Ethernet-like interface, a
# veth pair whose other end lies in a peer namespace. Fixed MAC, MTU and
# addresses; the default routes of both families lead to the peer. Nothing
# else is reachable. The namespace's resolver list names one server twice
# (nothing answers there; the layer's tests only read the list).
LAB_VETH_IF=qvlab0
LAB_VETH_MAC=02:51:56:00:00:10
LAB_VETH_MTU=1420
LAB_VETH_ADDR4=192.168.77.10
LAB_VETH_PREFIX4=24
LAB_VETH_GW4=192.168.77.1
LAB_VETH_ADDR6=fd00:77::10
LAB_VETH_PREFIX6=64
LAB_VETH_GW6=fd00:77::1
LAB_VETH_DNS1=192.168.77.53
LAB_VETH_DNS2=192.168.77.54
export LAB_VETH_IF LAB_VETH_MAC LAB_VETH_MTU LAB_VETH_ADDR4 LAB_VETH_PREFIX4 LAB_VETH_GW4 \
  LAB_VETH_ADDR6 LAB_VETH_PREFIX6 LAB_VETH_GW6 LAB_VETH_DNS1 LAB_VETH_DNS2

scenario_up() {
  local peer="$LAB_ID-peer"
  lab_netns "$peer"
  # Made inside the two namespaces directly: no name is ever taken in the
  # host's own namespace, so parallel runs cannot collide.
  ip -n "$CLIENT_NS" link add "$LAB_VETH_IF" type veth peer name qvpeer0 netns "$peer"
  ip -n "$CLIENT_NS" link set "$LAB_VETH_IF" address "$LAB_VETH_MAC" mtu "$LAB_VETH_MTU"
  ip -n "$peer" link set qvpeer0 mtu "$LAB_VETH_MTU"
  ip -n "$CLIENT_NS" addr add "$LAB_VETH_ADDR4/$LAB_VETH_PREFIX4" dev "$LAB_VETH_IF"
  ip -n "$CLIENT_NS" -6 addr add "$LAB_VETH_ADDR6/$LAB_VETH_PREFIX6" dev "$LAB_VETH_IF" nodad
  ip -n "$peer" addr add "$LAB_VETH_GW4/$LAB_VETH_PREFIX4" dev qvpeer0
  ip -n "$peer" -6 addr add "$LAB_VETH_GW6/$LAB_VETH_PREFIX6" dev qvpeer0 nodad
  ip -n "$peer" link set qvpeer0 up
  ip -n "$CLIENT_NS" link set "$LAB_VETH_IF" up
  ip -n "$CLIENT_NS" route add default via "$LAB_VETH_GW4" dev "$LAB_VETH_IF"
  ip -n "$CLIENT_NS" -6 route add default via "$LAB_VETH_GW6" dev "$LAB_VETH_IF"
  # `ip netns exec` mounts it over /etc/resolv.conf; the lab removes it with
  # the namespace.
  mkdir -p "/etc/netns/$CLIENT_NS"
  printf 'nameserver %s\nnameserver %s\nnameserver %s\n' "$LAB_VETH_DNS1" "$LAB_VETH_DNS2" "$LAB_VETH_DNS1" \
    >"/etc/netns/$CLIENT_NS/resolv.conf"
  # The link-local address comes up a moment after the link.
  for _ in $(seq 50); do
    ip netns exec "$CLIENT_NS" ip -6 addr show dev "$LAB_VETH_IF" scope link 2>/dev/null | grep -q "inet6 fe80" && \
      ! ip netns exec "$CLIENT_NS" ip -6 addr show dev "$LAB_VETH_IF" 2>/dev/null | grep -q tentative && break
    sleep 0.1
  done
}
