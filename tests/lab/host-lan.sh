# The lab's "lan" host on its scenario: one wired adapter, its gateway, the
# public resolver and the campus hosts behind it (host_run_test.sh).
HOST_FILE="$QUORVEL_SOURCE_DIR/tests/lab/host-files/lan.json"
HOST_SCENARIO=lan
HOST_READ_ONLY_RUN=1

host_checks() {
  # Verdict, roles, egress: built.
  check "the verdict is NONE, shown as NONE" graph level NONE NONE
  check "the wired adapter is a Carrier" graph role Ethernet Carrier
  check "6b names the IPv4 egress" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "  IPv4 egress -> Ethernet (ifIndex 7)  src 192.168.77.10  via 192.168.77.1"
  check "6b marks the one default route" \
    section_line "6b. Default egress (effective metric, lower wins)" \
    "    >>  25     Ethernet                           192.168.77.1     ifIndex 7"
  check "6b has no IPv6 egress" \
    section_line "6b. Default egress (effective metric, lower wins)" "  IPv6 egress -> none"
  check "section 10 reaches 223.5.5.5 through the wired adapter" internet_lines "  223.5.5.5   IPv4 : OK" "      egress -> Ethernet  src 192.168.77.10"
  check "section 9 shows the gateway answering" \
    section_line "9. Gateway reachability" "  192.168.77.1                            IPv4   ifIndex 7    OK"
  check "the graph draws app -> NIC -> gateway -> Internet / ISP" graph lan Ethernet 192.168.77.1
  check "the NIC node asked the adapter's resolver, which the lab answers" graph row nic-7 dns-0 status OK
  check "the four campus hosts answer their echoes through the wired adapter" bash -c "
    for h in 10.248.98.30 10.248.98.31 10.248.1.1 10.248.1.2; do
      grep -aqE \"^  \$h +OK\$\" '$work/stdout' || exit 1
    done
    test \"\$(grep -acx '      via Ethernet' '$work/stdout')\" -eq 4"
  check "the lab's portal page is read with its title" \
    section_line "11. Kep campus infra (KepConnected targets)" "      title = Kep Campus Portal (lab)"
  check "the lab's portal reports its user" \
    section_line "11. Kep campus infra (KepConnected targets)" \
    "      id = lab-user   ip = 192.168.77.10   sum_bytes = 123456789   sum_seconds = 3600"
  check "the portal hangs off the wired adapter's gateway" \
    python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/campus_document.py" "$report" --portal 10.248.98.30 --api 10.248.98.31 \
    --login lab-user --login-status OK --http8800 200 --carrier-gateway 192.168.77.1

  check "section 8 lists the RPC listener of svchost" \
    section_line "8. Local listening ports (all owners; proxy scoring later)" \
    "  0.0.0.0                                  135      1012     svchost"
  check "section 5 prints netsh's WinHTTP text" \
    grep -aqF "    Direct access (no proxy server)." "$work/stdout"
  check "section 4 reads AutoDetect 1 from the registry" \
    section_line "4. Windows proxy (WinINET)" "  AutoDetect    : 1"
}
