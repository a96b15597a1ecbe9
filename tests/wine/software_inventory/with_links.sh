#!/bin/sh
# with_links.sh EMULATOR TEST-PROGRAM: runs the inventory's Wine tests on a
# root folder that already holds links out of the folders the search walks
# (and one that stays inside), as Unix symbolic links, which Wine lists as
# links. The test program builds the rest of the tree around them.
set -eu
emulator="$1"
program="$2"
root="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-inventory-links.XXXXXX")"
trap 'rm -rf "$root"' EXIT INT TERM

# Outside every searched folder: a configuration naming the proxy port and
# a shortcut named like a proxy tool.
mkdir -p "$root/outside/menu"
printf 'mixed-port: 7890\nproxy: 127.0.0.1:7890\n' >"$root/outside/config.yaml"
printf 'x' >"$root/outside/menu/Clash.lnk"

# A tool folder whose only way to the port is through links out of it.
links="$root/Roaming/clash-links"
mkdir -p "$links/sub"
printf 'nothing here\n' >"$links/sub/readme.txt"
ln -s "$root/outside" "$links/out"
ln -s "$root/outside/config.yaml" "$links/config.yaml"
ln -s sub "$links/in"

# A Start Menu folder that links out.
programs="$root/ProgramData/Microsoft/Windows/Start Menu/Programs"
mkdir -p "$programs"
ln -s "$root/outside/menu" "$programs/Outside"

# Wine's drive Z: is the Unix root.
QV_INVENTORY_LINK_ROOT="Z:$(printf '%s' "$root" | tr '/' '\\')"
export QV_INVENTORY_LINK_ROOT
"$emulator" "$program"
