# Scenario "core": the "tun" scenario with its proxy core running. A Windows
# program of the tests (tests/wine/core_helper.cpp) runs under Wine as
# mihomo.exe, started like the real core with "-d" (its folder) and "-f"
# (the configuration file this scenario writes: external-controller,
# secret, socks-port, the TUN stack and a proxies block). It serves SOCKS5
# on LAB_CORE_SOCKS_PORT and its controller on LAB_CORE_CONTROLLER, both on
# 127.0.0.1, and answers the controller only with the secret. Two other
# controllers, of nobody's core, listen on the fixed 127.0.0.1:9090 and
# :9097 with a secret of their own. Every request the core gets is logged
# in LAB_CORE_DIR/requests.log with its Authorization value; the fixed ones
# log theirs in LAB_HOST_LOG/unowned-controllers.log (only "auth ok" or
# "auth wrong").
#
# Exported for tests, beside the "tun" values: LAB_CORE_DIR (its Linux
# path), LAB_CORE_CONTROLLER, LAB_CORE_SOCKS_PORT, LAB_CORE_SECRET,
# LAB_CORE_TUN_STACK, LAB_CORE_HOSTILE_HOST.

# shellcheck source=tests/lab/scenario-tun.sh
source "$LAB_DIR/scenario-tun.sh"
eval "tun_$(declare -f scenario_up)"

# The helper program: the build tree's, or a given one.
lab_core_helper() {
  if [ -n "${LAB_CORE_HELPER:-}" ]; then echo "$LAB_CORE_HELPER"; return; fi
  echo "${QUORVEL_BUILD_DIR:-$LAB_DIR/../../build/win}/tests/wine/qv_core_helper.exe"
}

scenario_up() {
  tun_scenario_up
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3

  export LAB_SCENARIO=core
  export LAB_CORE_DIR="$LAB_HOST_LOG/core"
  export LAB_CORE_CONTROLLER=127.0.0.1:19090
  export LAB_CORE_SOCKS_PORT=17891
  export LAB_CORE_SECRET="lab-core-Secret-5e1f"
  export LAB_CORE_TUN_STACK=gvisor
  export LAB_CORE_HOSTILE_HOST='<img src=x onerror=alert(1)>'

  local helper
  helper="$(lab_core_helper)"
  if [ ! -f "$helper" ]; then
    echo "lab: no simulated core at $helper (build the windows preset)" >&2
    return 1
  fi
  mkdir -p "$LAB_CORE_DIR"
  rm -f "$LAB_CORE_DIR/ready" "$LAB_CORE_DIR/requests.log"
  cp "$helper" "$LAB_CORE_DIR/mihomo.exe"
  cat >"$LAB_CORE_DIR/config.yaml" <<CONFIG
socks-port: $LAB_CORE_SOCKS_PORT
allow-lan: false
mode: rule
external-controller: $LAB_CORE_CONTROLLER
secret: "$LAB_CORE_SECRET"
find-process-mode: strict
tun:
  enable: true
  stack: $LAB_CORE_TUN_STACK
  auto-route: true
dns:
  enable: true
  enhanced-mode: fake-ip
proxies:
  - type: socks5
    name: lab-local
    server: 127.0.0.1
    port: $LAB_CORE_SOCKS_PORT
  - name: lab-relay
    type: ss
    server: 203.0.113.10
    port: 8388
rules:
  - MATCH,lab-relay
CONFIG

  local ready="$LAB_TMP/ready/unowned-controllers"
  lab_background "$CLIENT_NS" "$python" -I "$LAB_DIR/hosts/proxy_core_host.py" \
    --controller 127.0.0.1:9090 --controller 127.0.0.1:9097 --secret "not-this-core-s" \
    --log "$LAB_HOST_LOG/unowned-controllers.log" --ready "$ready" >>"$LAB_HOST_LOG/unowned-controllers.err" 2>&1
  for _ in $(seq 200); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  if [ ! -f "$ready" ]; then
    echo "lab: the unowned controllers did not start" >&2
    return 1
  fi

  local var
  for var in "${!LAB_@}"; do printf '%s=%q\n' "$var" "${!var}"; done >"$LAB_HOST_LOG/scenario.env"
}

# The core starts under Wine once the run's wineserver is up, in the client
# namespace, as the user would have started it.
scenario_wine_ready() {
  local windows_dir
  windows_dir="Z:$(echo "$LAB_CORE_DIR" | tr / '\\')"
  lab_background "$CLIENT_NS" env -C "$LAB_CORE_DIR" /usr/lib/wine/wine64 "$LAB_CORE_DIR/mihomo.exe" \
    -d "$windows_dir" -f config.yaml
  for _ in $(seq 400); do
    [ -f "$LAB_CORE_DIR/ready" ] && return 0
    sleep 0.05
  done
  echo "lab: the simulated core did not start" >&2
  return 1
}
