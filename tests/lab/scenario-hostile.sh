# Scenario "hostile": the "lan" network whose peers answer in ways meant to
# break a client (tests/lab/hosts/hostile_host.py says how each one does):
#   - resolvers: the client's two resolvers LAB_HOSTILE_RESOLVER_OVERSIZED
#     (a 60,000-byte reply) and LAB_HOSTILE_RESOLVER_LOOP (compression
#     pointers to themselves); campus resolver 1 replies only with wrong IDs
#     (naming LAB_HOSTILE_BAIT), campus resolver 2 with a truncated reply;
#   - the campus portal trickles its front page one byte a second and sends
#     100 MB for the user-information call; the campus API host answers
#     every request with a redirect, in a loop;
#   - on the client's loopback: four proxy-core controllers
#     (LAB_HOSTILE_CONTROLLERS: "/connections" nested a million deep, 50 MB
#     of it, one that never closes a connection, and a valid reply just
#     under the 4 MiB the program reads), a listener that
#     accepts and never answers (LAB_HOSTILE_SILENT) and one that sends
#     binary garbage (LAB_HOSTILE_GARBAGE); under Wine no socket has an
#     owner, so the listener probes reach these two only in host-file runs
#     (tests/lab/host-hostile.sh), whose process owns them;
#   - the floods (unless LAB_HOSTILE_FLOOD is 0, for the same run without
#     them): controllers whose every answer is a list of 4 MiB and more of
#     tiny entries ("{}", "[]", "0"), on the fixed addresses every core is
#     asked on (127.0.0.1:9090 and :9097) and on a core's own controller
#     (LAB_HOSTILE_TINY_CONTROLLERS), and that core's configuration file is
#     4 MiB of line feeds before its one line naming the controller;
#   - under Wine, six processes named as proxy cores (mihomo.exe,
#     clash.exe, verge-mihomo.exe, mihomo-alpha.exe, clash-meta.exe,
#     mihomo-meta.exe; tests/wine/listen_helper.cpp), each
#     started with "-d" and "-f" on a configuration that names one of the
#     controllers; the first core's has a secret (LAB_HOSTILE_SECRET), the
#     last one has no configuration file and so takes the fixed addresses.
# The route-source target and the gateway answer as in "lan".
#
# Exported for tests, beside the "lan" values: the LAB_HOSTILE_* values
# above, LAB_HOSTILE_CORES ("name=controller" each, "" for none),
# LAB_HOSTILE_FLOOD (1 or 0), LAB_HOSTILE_SILENT and
# LAB_HOSTILE_GARBAGE (the two listeners), and the peers' log
# LAB_HOST_LOG/hostile.log (router side) and hostile-local.log (loopback).

# shellcheck source=tests/lab/scenario-lan.sh
source "$LAB_DIR/scenario-lan.sh"
eval "lan_$(declare -f scenario_up)"

lan_simulated_hosts() {  # lan_simulated_hosts PYTHON READY-DIR
  local python="$1" ready="$2" address
  for address in "$LAB_HOSTILE_RESOLVER_OVERSIZED" "$LAB_HOSTILE_RESOLVER_LOOP"; do
    ip -n "$LAB_ROUTER_NS" addr add "$address/32" dev lo
  done
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/hostile_host.py" \
    --dns "$LAB_HOSTILE_RESOLVER_OVERSIZED=oversized" --dns "$LAB_HOSTILE_RESOLVER_LOOP=compression-loop" \
    --dns "$LAB_CAMPUS_RESOLVER1=wrong-id" --dns "$LAB_CAMPUS_RESOLVER2=truncated" \
    --tcp "$LAB_CAMPUS_PORTAL:80=portal" --tcp "$LAB_CAMPUS_API:8800=redirect-loop" \
    --log "$LAB_HOST_LOG/hostile.log" --ready "$ready/hostile" >>"$LAB_HOST_LOG/hostile.err" 2>&1
  lab_background "$LAB_ROUTER_NS" "$python" -I "$LAB_DIR/hosts/tcp_accept_host.py" \
    --listen "$LAB_ROUTE_SOURCE_TARGET:443" --ready "$ready/route-source" >>"$LAB_HOST_LOG/route-source.err" 2>&1
  LAN_HOST_NAMES=(hostile route-source)
}

# The listener program that stands for each core under Wine: the build
# tree's, or a given one.
lab_hostile_core_program() {
  if [ -n "${LAB_HOSTILE_CORE_PROGRAM:-}" ]; then echo "$LAB_HOSTILE_CORE_PROGRAM"; return; fi
  echo "${QUORVEL_BUILD_DIR:-$LAB_DIR/../../build/win}/tests/wine/qv_listen_helper.exe"
}

scenario_up() {
  export LAB_HOSTILE_RESOLVER_OVERSIZED=198.51.100.53
  export LAB_HOSTILE_RESOLVER_LOOP=198.51.100.54
  export LAB_HOSTILE_BAIT=203.0.113.66
  export LAB_HOSTILE_OVERSIZED_ANSWER=198.51.100.81
  export LAB_HOSTILE_SILENT=127.0.0.1:17890
  export LAB_HOSTILE_GARBAGE=127.0.0.1:17891
  export LAB_HOSTILE_CONTROLLERS="127.0.0.1:29091 127.0.0.1:29092 127.0.0.1:29093 127.0.0.1:29094"
  export LAB_HOSTILE_CORES="mihomo=127.0.0.1:29091 clash=127.0.0.1:29092 verge-mihomo=127.0.0.1:29093 mihomo-alpha=127.0.0.1:29094 clash-meta=127.0.0.1:29095 mihomo-meta="
  export LAB_HOSTILE_FLOOD="${LAB_HOSTILE_FLOOD:-1}"
  export LAB_HOSTILE_TINY_CONTROLLERS="127.0.0.1:29095 127.0.0.1:9090 127.0.0.1:9097"
  export LAB_HOSTILE_SECRET="hostile-lab-Secret-7c2d"
  lan_scenario_up
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  export LAB_SCENARIO=hostile

  # The client's resolvers are the two hostile ones.
  export LAB_DNS_SERVER="$LAB_HOSTILE_RESOLVER_OVERSIZED"
  printf 'nameserver %s\nnameserver %s\noptions timeout:1 attempts:1\n' \
    "$LAB_HOSTILE_RESOLVER_OVERSIZED" "$LAB_HOSTILE_RESOLVER_LOOP" >"/etc/netns/$CLIENT_NS/resolv.conf"

  local ready="$LAB_TMP/ready/hostile-local" floods=() address
  if [ "$LAB_HOSTILE_FLOOD" = 1 ]; then
    for address in $LAB_HOSTILE_TINY_CONTROLLERS; do floods+=(--tcp "$address=controller-tiny"); done
  fi
  lab_background "$CLIENT_NS" "$python" -I "$LAB_DIR/hosts/hostile_host.py" \
    --tcp 127.0.0.1:29091=controller-deep --tcp 127.0.0.1:29092=controller-flood \
    --tcp 127.0.0.1:29093=controller-open --tcp 127.0.0.1:29094=controller-full \
    --tcp "$LAB_HOSTILE_SILENT=silent" --tcp "$LAB_HOSTILE_GARBAGE=garbage" "${floods[@]}" \
    --log "$LAB_HOST_LOG/hostile-local.log" --ready "$ready" >>"$LAB_HOST_LOG/hostile-local.err" 2>&1
  for _ in $(seq 200); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  if [ ! -f "$ready" ]; then
    echo "lab: the hostile loopback peers did not start" >&2
    return 1
  fi

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}

# A configuration file of 4 MiB (the most the program reads): line feeds,
# then the one line that names the controller.
hostile_line_feed_config() {  # hostile_line_feed_config CONTROLLER
  local line="external-controller: $1"
  head -c $((4 * 1024 * 1024 - ${#line} - 1)) /dev/zero | tr '\0' '\n'
  printf '%s\n' "$line"
}

# The cores start under Wine once the run's wineserver is up, in the client
# namespace, each from a folder of its own with its configuration file.
scenario_wine_ready() {
  local program entry name controller folder windows_folder secret
  program="$(lab_hostile_core_program)"
  if [ ! -f "$program" ]; then
    echo "lab: no core stand-in at $program (build the windows preset)" >&2
    return 1
  fi
  for entry in $LAB_HOSTILE_CORES; do
    name="${entry%%=*}" controller="${entry#*=}"
    folder="$LAB_HOST_LOG/cores/$name"
    mkdir -p "$folder"
    rm -f "$folder/ready"
    cp "$program" "$folder/$name.exe"
    secret=""
    [ "$name" = mihomo ] && secret="secret: \"$LAB_HOSTILE_SECRET\""
    rm -f "$folder/config.yaml"
    if [ -z "$controller" ]; then
      :  # no configuration: the fixed addresses only
    elif [ "$LAB_HOSTILE_FLOOD" = 1 ] && [ "$name" = clash-meta ]; then
      hostile_line_feed_config "$controller" >"$folder/config.yaml"
    else
      printf 'mixed-port: 7890\nexternal-controller: %s\n%s\n' "$controller" "$secret" >"$folder/config.yaml"
    fi
    windows_folder="Z:$(echo "$folder" | tr / '\\')"
    lab_background "$CLIENT_NS" env -C "$folder" /usr/lib/wine/wine64 "$folder/$name.exe" \
      -d "$windows_folder" -f config.yaml --ready "$windows_folder\\ready"
  done
  for entry in $LAB_HOSTILE_CORES; do
    folder="$LAB_HOST_LOG/cores/${entry%%=*}"
    for _ in $(seq 400); do
      [ -f "$folder/ready" ] && break
      sleep 0.05
    done
    if [ ! -f "$folder/ready" ]; then
      echo "lab: the core stand-in ${entry%%=*} did not start" >&2
      return 1
    fi
  done
}
