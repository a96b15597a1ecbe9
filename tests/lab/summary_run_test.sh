#!/usr/bin/env bash
# A whole-program run inside the lab, read through its console summary:
# sections 1 to 11 with 6b in order, every heading an exact "\n"-ended line
# (standard output in binary mode); in the "lan" scenario also the lab's
# adapter, address, default route, gateway and egress in their lines.
#   summary_run_test.sh SCENARIO
source "$(dirname "$0")/lib.sh"
SCENARIO="${1:-loopback}"

make_scratch
mkdir -p "$work/out"

# The scenario's LAB_* variables exist only inside the run: keep a copy.
"$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- \
  bash -c 'env | grep "^LAB_" >"$1/lab-env"; cd "$1/out" && QUORVEL_NO_OPEN=1 "$2" "$3" --no-progress' \
  _ "$work" "$WINE" "$EXE" >"$work/stdout" 2>"$work/stderr" && status=0 || status=$?
check "the run ends normally" test "$status" -eq 0
truth_check "$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)" "$work/stdout"

# Section titles: the line between two rules of 30 "=".
rule='=============================='
titles=$(awk -v rule="$rule" '
  prev2 == rule && $0 == rule && prev1 ~ /^  [^ ]/ { print prev1 }
  { prev2 = prev1; prev1 = $0 }' "$work/stdout")
expected_titles=$(cat <<'EOF'
  1. Physical links & tunnels
  2. IP config (IPv4 / public IPv6 / Gateway)
  3. DNS servers
  4. Windows proxy (WinINET)
  5. WinHTTP proxy
  6. Default routes
  6b. Default egress (effective metric, lower wins)
  7. Proxy / Tunnel / VPN processes
  8. Local listening ports (all owners; proxy scoring later)
  9. Gateway reachability
  10. Internet reachability (IPv4 / IPv6)
  11. Kep campus infra (KepConnected targets)
EOF
)
check "sections 1 to 11 and 6b come in order" test "$titles" = "$expected_titles"
check "the summary starts with the first heading" \
  cmp -s <(head -c 36 "$work/stdout") <(printf '\n%s\n  1.' "$rule")
check "section 1 has its header row" \
  grep -qx 'State  Name                               MediaType       Speed      Description' "$work/stdout"
check "section 10 has both reachability lines" \
  bash -c "grep -qE '^  223\.5\.5\.5   IPv4 : (OK|FAIL)$' '$work/stdout' && grep -qE '^  2400:3200::1 IPv6 : (OK|FAIL)$' '$work/stdout'"

# The lines of one section, between its heading and the next one.
section() {
  awk -v title="  $1" -v rule="$rule" '
    { line[NR] = $0 }
    END {
      for (i = 1; i + 2 <= NR; i++)
        if (line[i] == rule && line[i + 1] == title && line[i + 2] == rule) { start = i + 3; break }
      if (!start) exit
      for (j = start; j <= NR; j++) {
        if (j + 2 <= NR && line[j] == rule && line[j + 2] == rule) break
        body[++n] = line[j]
      }
      if (n > 0 && body[n] == "") n--   # the empty line that opens the next heading
      for (k = 1; k <= n; k++) print body[k]
    }' "$work/stdout"
}
# Succeeds when some line of standard input begins with the text.
has_line_prefix() {
  awk -v prefix="$1" 'index($0, prefix) == 1 { found = 1 } END { exit !found }'
}

if [ "$SCENARIO" = lan ]; then
  gateway=$(sed -n 's/^LAB_GATEWAY=//p' "$work/lab-env")
  client=$(sed -n 's/^LAB_CLIENT_ADDRESS=//p' "$work/lab-env")
  ifname=$(sed -n 's/^LAB_INTERFACE=//p' "$work/lab-env")
  check "the scenario names its gateway and client address" test -n "$gateway" -a -n "$client"

  # The adapter that holds the client address, as section 2 names it.
  ipconfig=$(section "2. IP config (IPv4 / public IPv6 / Gateway)")
  header=$(grep -B1 -xF "    IPv4      : $client" <<<"$ipconfig" | head -1 || true)
  name=$(sed -nE 's/^  (.*)  \(ifIndex ([0-9]+)\)$/\1/p' <<<"$header")
  index=$(sed -nE 's/^  (.*)  \(ifIndex ([0-9]+)\)$/\2/p' <<<"$header")
  check "section 2 lists the lab adapter with its address" test -n "$name" -a -n "$index"
  check "section 2 lists the lab gateway under it" \
    has_line_prefix "    Gateway   : $gateway" <<<"$(grep -A3 -xF "$header" <<<"$ipconfig")"
  if [ -n "$ifname" ]; then
    check "that adapter is the lab's interface" test "$name" = "$ifname"
  fi

  check "section 1 shows the lab adapter up" \
    has_line_prefix "$(printf '%-6s %-34s ' '[x]' "$name")" <<<"$(section "1. Physical links & tunnels")"
  check "section 3 lists the lab adapter" \
    has_line_prefix "$(printf '%-34s ' "$name")" <<<"$(section "3. DNS servers")"
  check "section 6 lists the lab's IPv4 default route" \
    has_line_prefix "$(printf '    ifIndex %-4s %-34s %-16s metric ' "$index" "$name" "$gateway")" \
    <<<"$(section "6. Default routes" | sed -n '/^  IPv4:$/,/^  IPv6:$/p')"

  egress=$(section "6b. Default egress (effective metric, lower wins)")
  check "section 6b lists the lab's route" \
    grep -qE "^    (>>|  )  [0-9]+ +$(printf '%-34s %-16s ifIndex %s' "$name" "$gateway" "$index" | sed 's/[.]/\\./g')\$" <<<"$egress"
  marked=$(grep '^    >>  ' <<<"$egress" || true)
  check "section 6b marks one row" test "$(grep -c . <<<"$marked")" -eq 1
  check "the marked row is the lab's route" \
    test "$(sed -E 's/^    >>  [0-9]+ +//' <<<"$marked")" = "$(printf '%-34s %-16s ifIndex %s' "$name" "$gateway" "$index")"
  check "section 6b names the IPv4 egress" \
    grep -qxF "  IPv4 egress -> $name (ifIndex $index)  src $client  via $gateway" <<<"$egress"
  internet=$(section "10. Internet reachability (IPv4 / IPv6)")
  check "section 10 reaches 223.5.5.5" grep -qxF '  223.5.5.5   IPv4 : OK' <<<"$internet"
  check "through the lab adapter and address" grep -qxF "      egress -> $name  src $client" <<<"$internet"
  gateways=$(section "9. Gateway reachability")
  check "section 9 shows the gateway answering" \
    grep -qxF "$(printf '  %-39s %-6s ifIndex %-4s OK' "$gateway" IPv4 "$index")" <<<"$gateways"
fi

finish
