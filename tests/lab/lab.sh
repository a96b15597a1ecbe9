#!/usr/bin/env bash
# Runs one command inside a network namespace made for it, with a fresh Wine
# prefix whose wineserver (and with it Wine's network queries) lives inside
# that namespace. The namespace reaches nothing but what the scenario puts
# there: loopback only, or simulated hosts in namespaces of their own. The
# program probes public addresses, so it is only ever run through here.
#
#   lab.sh [--scenario NAME] [--template PREFIX | --prefix PREFIX] [--setup SHELL-TEXT] -- COMMAND...
#   lab.sh --native [--scenario NAME] [--setup SHELL-TEXT] -- COMMAND...
#   lab.sh --make-template PREFIX
#
# --native runs a native program (the host runner, tools/quorvel_host_run.cpp)
# in the same namespaces, without Wine.
#
# --template clones a prepared prefix for this run only; --prefix uses (and
# keeps) the given one, for a build tree's test prefix. --setup runs in the
# run's private mount namespace before Wine starts (a read-only bind mount
# made there is seen by the wineserver and the program alike).
#
# COMMAND runs in the client namespace with WINEPREFIX, WINEDEBUG=-all and
# LAB_* variables set (see the scenario files). Everything is removed
# afterwards, also on failure. Runs may overlap: names and prefixes are
# private to each run.
set -euo pipefail

LAB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

scenario=loopback
template=""
prefix=""
setup=""
make_template=""
native=""
in_mount_ns=""
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario="$2"; shift 2 ;;
    --template) template="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --setup) setup="$2"; shift 2 ;;
    --make-template) make_template="$2"; shift 2 ;;
    --native) native=1; shift ;;
    --in-private-mounts) in_mount_ns=1; shift ;;
    --) shift; break ;;
    *) echo "lab.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" != 0 ]; then
  echo "lab.sh: needs root (network namespaces)" >&2
  exit 2
fi

# Private mounts: what a test mounts (a read-only folder, say) stays inside
# this run and disappears with it.
abs() { case "$1" in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
[ -n "$template" ] && template="$(abs "$template")"
[ -n "$prefix" ] && prefix="$(abs "$prefix")"
[ -n "$make_template" ] && make_template="$(abs "$make_template")"

if [ -z "$in_mount_ns" ]; then
  exec unshare --mount --propagation private -- "$0" --in-private-mounts \
    --scenario "$scenario" ${template:+--template "$template"} ${prefix:+--prefix "$prefix"} ${setup:+--setup "$setup"} \
    ${make_template:+--make-template "$make_template"} ${native:+--native} -- "$@"
fi

LAB_ID="qv$$"
LAB_NETNS=()   # every namespace made by this run
LAB_PIDS=()    # background simulated hosts
LAB_TMP="$(mktemp -d "${LAB_TMPDIR:-/tmp}/quorvel-lab.XXXXXX")"
CLIENT_NS="$LAB_ID-client"
export LAB_ID LAB_TMP CLIENT_NS LAB_DIR

lab_cleanup() {
  set +e
  if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX}" ]; then
    ip netns exec "$CLIENT_NS" env WINEPREFIX="$WINEPREFIX" "$WINESERVER" -k >/dev/null 2>&1
  fi
  for pid in "${LAB_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${LAB_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  for ns in "${LAB_NETNS[@]}"; do
    # Anything still running in the namespace goes with it; wait until it has
    # gone, so no copy of this run's mounts outlives the run.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    for _ in $(seq 100); do
      [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
      sleep 0.05
    done
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  rm -rf "$LAB_TMP"
}
trap lab_cleanup EXIT
trap 'exit 130' INT TERM

# lab_netns NAME: a namespace with its loopback up.
lab_netns() {
  ip netns add "$1"
  LAB_NETNS+=("$1")
  ip netns exec "$1" ip link set lo up
}

# lab_background NS CMD...: a simulated host's server, ended with the run.
lab_background() {
  local ns="$1"; shift
  ip netns exec "$ns" timeout 900 "$@" &
  LAB_PIDS+=("$!")
}

lab_netns "$CLIENT_NS"

if [ -n "$make_template" ]; then
  # A prefix made once per build tree and cloned for every run.
  rm -rf "$make_template"
  mkdir -p "$(dirname "$make_template")"
  export WINEPREFIX="$make_template" WINEDEBUG=-all
  ip netns exec "$CLIENT_NS" "$WINE" wineboot -i >/dev/null 2>&1 || true
  ip netns exec "$CLIENT_NS" "$WINESERVER" -w
  test -f "$make_template/system.reg"
  unset WINEPREFIX
  exit 0
fi

scenario_file="$LAB_DIR/scenario-$scenario.sh"
if [ ! -f "$scenario_file" ]; then
  echo "lab.sh: no scenario $scenario" >&2
  exit 2
fi
# shellcheck source=/dev/null
source "$scenario_file"
scenario_up

if [ -n "$native" ]; then
  if [ -n "$setup" ]; then bash -c "$setup"; fi
  status=0
  ip netns exec "$CLIENT_NS" "$@" || status=$?
  exit "$status"
fi

# A fresh prefix: hard links to the template's files (Wine replaces, never
# edits them in place) and private copies of the registry hives.
if [ -n "$prefix" ]; then
  mkdir -p "$prefix"
  export WINEPREFIX="$(cd "$prefix" && pwd)"
else
  export WINEPREFIX="$LAB_TMP/prefix"
fi
if [ -n "$template" ] && [ -f "$template/system.reg" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  cp -al "$template" "$WINEPREFIX" 2>/dev/null || { rm -rf "$WINEPREFIX"; cp -a "$template" "$WINEPREFIX"; }
  for hive in "$template"/*.reg; do
    rm -f "$WINEPREFIX/$(basename "$hive")"
    cp "$hive" "$WINEPREFIX/"
  done
fi
export WINEDEBUG=-all

if [ -n "$setup" ]; then bash -c "$setup"; fi

# The wineserver starts inside the client namespace and stays for the run;
# Wine's helper processes it starts (services, the network driver host)
# inherit that namespace.
ip netns exec "$CLIENT_NS" "$WINESERVER" -p
ip netns exec "$CLIENT_NS" "$WINE" wineboot >/dev/null 2>&1 || true
if declare -F scenario_wine_ready >/dev/null; then scenario_wine_ready; fi

status=0
ip netns exec "$CLIENT_NS" "$@" || status=$?
exit "$status"
