# Scenario "lan": the client namespace has one ethernet-like interface on a
# /24 with a default route through a gateway. The only thing at the other end
# is a router namespace that owns the gateway address and, on its loopback
# interface (no dummy device is needed), every simulated host: the public resolver 223.5.5.5, the
# route-source target 1.1.1.1 (TCP 443 accepting), the campus portal (HTTP 80
# with a titled page and /cgi-bin/rad_user_info), the campus API host (HTTP
# 8800) and the two campus resolvers (DNS on UDP 53, as is 223.5.5.5). All of
# them answer ICMP echo; LAB_SILENT_ADDRESS is routed into a black hole, so
# nothing answers there. Neither namespace is linked to the host's network.
#
# Exported for tests: LAB_SCENARIO, LAB_ROUTER_NS, LAB_INTERFACE, LAB_MAC,
# LAB_CLIENT_ADDRESS, LAB_PREFIX_LENGTH, LAB_GATEWAY, LAB_DNS_SERVER,
# LAB_PROBE_HOST, LAB_DNS_ANSWER, LAB_RESOLVER_NAME, LAB_UNKNOWN_NAME,
# LAB_CAMPUS_PORTAL, LAB_CAMPUS_API, LAB_CAMPUS_RESOLVER1,
# LAB_CAMPUS_RESOLVER2, LAB_PUBLIC_RESOLVER, LAB_ROUTE_SOURCE_TARGET,
# LAB_PORTAL_TITLE, LAB_API_TITLE, LAB_USER_NAME, LAB_USER_REPLY, LAB_SILENT_ADDRESS and
# LAB_HOST_LOG (the simulated hosts' request logs: the caller's LAB_LOG_DIR
# when set, so they outlive the run; scenario.env there holds these values
# for checks made after the run).

# The program's built-in targets, read from its probe-target header so that the
# lab and the program never disagree.
lab_setting() {
  local value
  value=$(sed -n "s/^inline constexpr std::string_view $1 = \"\\([^\"]*\\)\";.*/\\1/p" \
    "$LAB_DIR/../../src/probe/probe_targets.h")
  if [ -z "$value" ]; then
    echo "lab: probe target $1 not found" >&2
    return 1
  fi
  echo "$value"
}

# The probe targets as the lab's exported values; the first campus resolver
# is the client's DNS server.
lab_probe_targets() {
  LAB_PUBLIC_RESOLVER=$(lab_setting kPublicProbeV4)
  LAB_ROUTE_SOURCE_TARGET=$(lab_setting kRouteSourceTarget)
  LAB_CAMPUS_PORTAL=$(lab_setting kCampusPortal)
  LAB_CAMPUS_API=$(lab_setting kCampusApi)
  LAB_CAMPUS_RESOLVER1=$(lab_setting kCampusResolver1)
  LAB_CAMPUS_RESOLVER2=$(lab_setting kCampusResolver2)
  LAB_PROBE_HOST=$(lab_setting kProbeHostName)
  export LAB_PUBLIC_RESOLVER LAB_ROUTE_SOURCE_TARGET LAB_CAMPUS_PORTAL LAB_CAMPUS_API \
    LAB_CAMPUS_RESOLVER1 LAB_CAMPUS_RESOLVER2 LAB_PROBE_HOST
  export LAB_DNS_SERVER="$LAB_CAMPUS_RESOLVER1"
}

# The campus sites' texts: a logged-in portal. A scenario built on this one
# redefines it to give the portal and the API host other answers
# (LAB_USER_REPLY is the user-information reply's body, as it is sent).
lan_campus_sites() {
  export LAB_PORTAL_TITLE="Kep Campus Portal (lab)"
  export LAB_API_TITLE="Kep API (lab)"
  export LAB_USER_NAME=lab-user
  export LAB_USER_REPLY="{\"user_name\": \"$LAB_USER_NAME\", \"online_ip\": \"$LAB_CLIENT_ADDRESS\", \"sum_bytes\": 123456789, \"sum_seconds\": 3600}"
}

# The resolvers behind the router (the two campus resolvers and the public
# one), writing READY/dns once they listen.
lan_resolvers() {  # lan_resolvers PYTHON READY-DIR
  local python="$1" ready="$2"
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/dns_host.py" \
    --listen "$LAB_CAMPUS_RESOLVER1" --listen "$LAB_CAMPUS_RESOLVER2" --listen "$LAB_PUBLIC_RESOLVER" \
    --zone "$LAB_PROBE_HOST=$LAB_DNS_ANSWER" --zone "$LAB_RESOLVER_NAME=$LAB_CAMPUS_RESOLVER1" \
    --zone "portal.kep.lab=$LAB_CAMPUS_PORTAL" \
    --log "$LAB_HOST_LOG/dns.log" --ready "$ready/dns" >>"$LAB_HOST_LOG/dns.err" 2>&1
}

# The simulated hosts behind the router, each writing READY/NAME once it
# listens; LAN_HOST_NAMES lists the names to wait for. A scenario built on
# this one redefines it to put other hosts there.
lan_simulated_hosts() {  # lan_simulated_hosts PYTHON READY-DIR
  local python="$1" ready="$2"
  lan_resolvers "$python" "$ready"
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/http_host.py" \
    --listen "$LAB_CAMPUS_PORTAL:80" --site portal --title "$LAB_PORTAL_TITLE" \
    --user-reply "$LAB_USER_REPLY" \
    --log "$LAB_HOST_LOG/http-portal.log" --ready "$ready/portal" >>"$LAB_HOST_LOG/portal.err" 2>&1
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/http_host.py" \
    --listen "$LAB_CAMPUS_API:8800" --site api --title "$LAB_API_TITLE" \
    --log "$LAB_HOST_LOG/http-api.log" --ready "$ready/api" >>"$LAB_HOST_LOG/api.err" 2>&1
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/tcp_accept_host.py" \
    --listen "$LAB_ROUTE_SOURCE_TARGET:443" --ready "$ready/route-source" >>"$LAB_HOST_LOG/route-source.err" 2>&1
  LAN_HOST_NAMES=(dns portal api route-source)
}

scenario_up() {
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3

  export LAB_SCENARIO=lan
  export LAB_ROUTER_NS="$LAB_ID-router"
  export LAB_INTERFACE=eth0
  export LAB_MAC=02:51:76:4c:41:0a
  export LAB_CLIENT_ADDRESS=192.168.77.10
  export LAB_PREFIX_LENGTH=24
  export LAB_GATEWAY=192.168.77.1
  export LAB_SILENT_ADDRESS=203.0.113.7
  export LAB_DNS_ANSWER=198.51.100.80
  lan_campus_sites
  export LAB_RESOLVER_NAME=resolver1.kep.lab
  export LAB_UNKNOWN_NAME=no-such-host.kep.lab
  lab_probe_targets
  export LAB_HOST_LOG="${LAB_LOG_DIR:-$LAB_TMP/hosts}"
  mkdir -p "$LAB_HOST_LOG"
  local ready="$LAB_TMP/ready"
  mkdir -p "$ready"

  lab_netns "$LAB_ROUTER_NS"

  # The link: made inside the client namespace, its peer moved straight
  # into the router's; nothing of it ever lives in the host's namespace.
  ip -n "$CLIENT_NS" link add "$LAB_INTERFACE" address "$LAB_MAC" type veth peer name lan0 netns "$LAB_ROUTER_NS"
  ip -n "$CLIENT_NS" addr add "$LAB_CLIENT_ADDRESS/$LAB_PREFIX_LENGTH" dev "$LAB_INTERFACE"
  ip -n "$CLIENT_NS" link set "$LAB_INTERFACE" up
  ip -n "$CLIENT_NS" route add default via "$LAB_GATEWAY" dev "$LAB_INTERFACE"
  # Wine's echo uses a raw socket as root and a ping socket otherwise.
  ip netns exec "$CLIENT_NS" sysctl -qw net.ipv4.ping_group_range="0 2147483647"

  ip -n "$LAB_ROUTER_NS" addr add "$LAB_GATEWAY/$LAB_PREFIX_LENGTH" dev lan0
  ip -n "$LAB_ROUTER_NS" link set lan0 up
  local host
  for host in "$LAB_PUBLIC_RESOLVER" "$LAB_ROUTE_SOURCE_TARGET" "$LAB_CAMPUS_PORTAL" "$LAB_CAMPUS_API" \
    "$LAB_CAMPUS_RESOLVER1" "$LAB_CAMPUS_RESOLVER2"; do
    ip -n "$LAB_ROUTER_NS" addr add "$host/32" dev lo
  done
  ip -n "$LAB_ROUTER_NS" route add blackhole "$LAB_SILENT_ADDRESS/32"

  # The client's resolver; `ip netns exec` mounts it over /etc/resolv.conf.
  mkdir -p "/etc/netns/$CLIENT_NS"
  printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$LAB_DNS_SERVER" >"/etc/netns/$CLIENT_NS/resolv.conf"

  lan_simulated_hosts "$python" "$ready"

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"

  # Every host listens before the command runs (what a host prints goes to
  # its .err file, never into the command's output).
  local name
  for name in "${LAN_HOST_NAMES[@]}"; do
    for _ in $(seq 200); do
      [ -f "$ready/$name" ] && break
      sleep 0.05
    done
    if [ ! -f "$ready/$name" ]; then
      echo "lab: simulated host '$name' did not start" >&2
      return 1
    fi
  done
}
