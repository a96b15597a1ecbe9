# A system proxy without an owner: WinINET points at 127.0.0.1:7890 and
# nothing listens there; Clash Verge is installed but not running. The
# software inventory names the tool from each of its five sources; the rest
# of the host gives no hit. Run in the lab's "lan" scenario; the host has no
# listeners of its own.
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/proxy-inventory.json"
HOST_SCENARIO=lan

verge_config='C:\Users\lab\AppData\Roaming\io.github.clash-verge-rev.clash-verge-rev\verge.yaml'

# Section 4 ends with the five hits, in the order of their sources, and
# nothing else: no near miss (a "PS" value, a shortcut five levels deep, a
# port in another tool's folder or as the start of a longer number).
inventory_lines() {
  local expected
  expected=$(printf '%s\n' \
    '  Inventory     : 5 hit(s)' \
    '    uninstall  Clash Verge  C:\Program Files\Clash Verge' \
    '    autostart  Clash Verge  "C:\Program Files\Clash Verge\clash-verge.exe" --silent' \
    '    startmenu  Clash Verge  C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Clash Verge\Clash Verge.lnk' \
    '    installdir  Clash Verge  C:\Program Files\Clash Verge' \
    "    config:7890  io.github.clash-verge-rev.clash-verge-rev  $verge_config")
  test "$(section "4. Windows proxy (WinINET)" | sed '/^$/d' | tail -n 6)" = "$expected" &&
    test "$(grep -ac '^  Inventory ' "$work/stdout")" = 1
}
# The report's WinINET section ends with one Inventory row per hit, each
# escaped once.
inventory_rows() {
  python3 -I - "$report" "$verge_config" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8-sig").read()
rows = re.findall(r'<div><span class="k">Inventory</span><span class="v">(.*?)</span></div>', page)
want = [
    "uninstall · Clash Verge · C:\\Program Files\\Clash Verge",
    "autostart · Clash Verge · &quot;C:\\Program Files\\Clash Verge\\clash-verge.exe&quot; --silent",
    "startmenu · Clash Verge · C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Clash Verge\\Clash Verge.lnk",
    "installdir · Clash Verge · C:\\Program Files\\Clash Verge",
    "config:7890 · io.github.clash-verge-rev.clash-verge-rev · " + sys.argv[2],
]
if rows != want:
    print("rows:", rows, file=sys.stderr)
    sys.exit(1)
# The rows close the WinINET block.
section = page.split("<summary>Windows proxy (WinINET)</summary>", 1)[1].split("</details>", 1)[0]
sys.exit(0 if section.endswith('<span class="v">' + want[-1] + "</span></div></div></div>") else 1)
PY
}

host_checks() {
  check "the wired adapter is a Carrier" graph role Ethernet Carrier
  check "6b names the wired adapter as the IPv4 egress" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "  IPv4 egress -> Ethernet (ifIndex 7)  src 192.168.77.10  via 192.168.77.1"
  check "no proxy process is listed" section_line "7. Proxy / Tunnel / VPN processes" "  none found"
  # What the tool left in its configuration folder stays there.
  check "the configuration's secret is shown nowhere" nowhere "verge-secret-3f1c"

  check "section 4 ends with the tool's five hits and no near miss" inventory_lines
  check "the report's WinINET section ends with the five Inventory rows" inventory_rows
}
