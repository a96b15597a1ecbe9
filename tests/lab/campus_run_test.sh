#!/usr/bin/env bash
# The campus targets in a whole-program run: console section 11 and the
# campus nodes of the report's graph, for the scenario's portal.
#
#   campus_run_test.sh lan                      a logged-in portal
#   campus_run_test.sh campus-offline           nobody logged in (a JSONP error object)
#   campus_run_test.sh tun                      the portal's route enters a TUN, nothing answers
#   campus_run_test.sh campus-hostile markup    hostile markup in titles and user name
#   campus_run_test.sh campus-hostile control   CR LF, ESC and BEL in titles and address
#   campus_run_test.sh campus-silent-hosts      the portal and the API host accept and never answer
source "$(dirname "$0")/lib.sh"
SCENARIO="${1:?scenario}"
export LAB_HOSTILE="${2:-}"
[ -n "$LAB_HOSTILE" ] || unset LAB_HOSTILE

make_scratch
mkdir -p "$work/out" "$work/hosts"
LAB_LOG_DIR="$work/hosts" "$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- \
  env -C "$work/out" QUORVEL_NO_OPEN=1 "$WINE" "$EXE" >"$work/stdout" 2>"$work/stderr" && status=0 || status=$?
check "the run exits 0" test "$status" -eq 0
report="$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)"
check "the run wrote a report" test -n "$report"
truth_check "${report:-none}" "$work/stdout"
# shellcheck source=/dev/null
source "$work/hosts/scenario.env"
export LAB_CAMPUS_PORTAL LAB_CAMPUS_API

# Section 11 from its heading to the empty line before the report line.
sed -n '/^  11\. Kep campus infra (KepConnected targets)$/,/^$/p' "$work/stdout" >"$work/section11"
section_is() {  # section_is EXPECTED-FILE
  if diff -u "$1" <(tail -n +2 "$work/section11" | sed '/^$/d'); then return 0; fi
  return 1
}
document() { python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/campus_document.py" "${report:-none}" "$@"; }

p=$LAB_CAMPUS_PORTAL a=$LAB_CAMPUS_API r1=$LAB_CAMPUS_RESOLVER1 r2=$LAB_CAMPUS_RESOLVER2
hosts_block() {  # hosts_block RESULT VIA
  printf '  %-16s%s\n      via %s\n' "$p" "$1" "$2" "$a" "$1" "$2" "$r1" "$1" "$2" "$r2" "$1" "$2"
}

case "$SCENARIO" in
  lan | campus-offline)
    {
      printf '==============================\n'
      hosts_block OK "$LAB_INTERFACE"
      printf '  Portal %s HTTP : OK\n      title = %s\n' "$p" "$LAB_PORTAL_TITLE"
      if [ "$SCENARIO" = lan ]; then
        printf '  Login %s rad_user_info : OK\n' "$p"
        printf '      id = %s   ip = %s   sum_bytes = 123456789   sum_seconds = 3600\n' "$LAB_USER_NAME" "$LAB_CLIENT_ADDRESS"
      else
        printf '  Login %s rad_user_info : FAIL\n      (unrecognized response shape)\n' "$p"
      fi
      printf '  DNS %-16sOK\n      -> %s\n' "$r1" "$LAB_DNS_ANSWER" "$r2" "$LAB_DNS_ANSWER"
      printf '  API %s:8800 HTTP : OK\n      status = 200\n' "$a"
    } >"$work/expected"
    check "section 11 shows the campus hosts, the portal, the login and the API" section_is "$work/expected"
    if [ "$SCENARIO" = lan ]; then
      check "the portal node shows the user, the API and the resolvers; the LAN gateway leads to it" \
        document --login "$LAB_USER_NAME" --login-status OK --api-title "$LAB_API_TITLE" --http8800 200 \
        --resolver-answer "$LAB_DNS_ANSWER" --carrier-gateway "$LAB_GATEWAY"
    else
      check "the portal node shows no login" document --login "not detected" --login-status WARN --http8800 200 \
        --carrier-gateway "$LAB_GATEWAY"
      check "the portal was asked for the user information" \
        grep -aqF 'GET /cgi-bin/rad_user_info HTTP/1.0' "$work/hosts/http-portal.log"
    fi
    ;;
  tun)
    # The TUN's far end swallows everything: the campus hosts are reached
    # through it and answer nothing. The LAN adapter, whose resolver is the
    # TUN's fake-IP peer, is assessed a suspected tunnel, not a carrier, and
    # no gateway is drawn: no carrier is claimed for the portal.
    {
      printf '==============================\n'
      hosts_block FAIL "$LAB_TUN_INTERFACE"
      printf '  Portal %s HTTP : FAIL\n      title = \n' "$p"
      printf '  Login %s rad_user_info : FAIL\n      (no reply)\n' "$p"
      printf '  DNS %-16sFAIL\n      -> \n' "$r1" "$r2"
      printf '  API %s:8800 HTTP : FAIL\n      (fallback: tcp probe)\n' "$a"
    } >"$work/expected"
    check "section 11 shows every campus probe failing through the TUN" section_is "$work/expected"
    check "the portal node shows the failed probes and no carrier leads to it" \
      document --portal-status FAIL --login "not detected" --login-status WARN --http8800 closed --no-carrier
    ;;
  campus-silent-hosts)
    # A connection accepted and left without a status line is no answer:
    # every portal and API probe fails, none shows a time or "OK". The
    # resolvers answer as in "lan".
    {
      printf '==============================\n'
      hosts_block OK "$LAB_INTERFACE"
      printf '  Portal %s HTTP : FAIL\n      title = \n' "$p"
      printf '  Login %s rad_user_info : FAIL\n      (no reply)\n' "$p"
      printf '  DNS %-16sOK\n      -> %s\n' "$r1" "$LAB_DNS_ANSWER" "$r2" "$LAB_DNS_ANSWER"
      printf '  API %s:8800 HTTP : FAIL\n' "$a"
    } >"$work/expected"
    check "section 11 shows the portal, the login and the API failing" section_is "$work/expected"
    check "no portal or API line of section 11 reads OK" \
      bash -c "! grep -aE '^  (Portal|Login|API) .* : OK\$' '$work/section11'"
    check "the campus nodes show the portal and the API failing, with time-outs" \
      document --portal-status FAIL --api-status FAIL --login "not detected" --login-status WARN --http8800 closed \
      --api-title "" --resolver-answer "$LAB_DNS_ANSWER" --carrier-gateway "$LAB_GATEWAY"
    # What the silent peers saw: each request given up at its own limit by
    # the program, and no second connection to the API host (its HTTP
    # request was accepted, so no fallback connect follows).
    # shellcheck source=tests/lab/hostile-checks.sh
    source "$QUORVEL_SOURCE_DIR/tests/lab/hostile-checks.sh"
    hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
    check "the portal page was given up at its 8 s limit" \
      peer_held_between hostile.log "$p:80" silent "$(hex 'GET / ')" 7900 10500
    check "the user-information call was given up at its 6 s limit" \
      peer_held_between hostile.log "$p:80" silent "$(hex 'GET /cgi-bin/rad_user_info ')" 5900 8500
    check "the API request was given up at its 6 s limit" \
      peer_held_between hostile.log "$a:8800" silent "$(hex 'GET / ')" 5900 8500
    check "the API host got one connection" test "$(peer_lines hostile.log "$a:8800" silent | wc -l)" -eq 1
    ;;
  campus-hostile)
    # The summary is plain lines: no CR, no ESC, no other control byte.
    check "the summary holds no control byte but the line ends" \
      bash -c "! LC_ALL=C grep -aqP '[\\x00-\\x09\\x0b-\\x1f\\x7f]' '$work/stdout'"
    check "section 11 keeps its shape" test "$(wc -l <"$work/section11")" -eq 21
    check "no raw script element from a campus text in the report" \
      bash -c "! grep -aqF '<script>alert(1)' '${report:-none}'"
    if [ "$LAB_HOSTILE" = markup ]; then
      check "the portal title is one line of text" grep -aqxF "      title = $LAB_PORTAL_TITLE" "$work/section11"
      check "the user name is one line of text" \
        grep -aqxF "      id = $LAB_USER_NAME   ip = $LAB_CLIENT_ADDRESS   sum_bytes = 1   sum_seconds = 2" "$work/section11"
    else
      replaced=$'\xef\xbf\xbd'
      title_line=${LAB_PORTAL_TITLE//[$'\r\n\e\a']/$replaced}
      ip_line=${LAB_ONLINE_IP//[$'\r\n\e\a']/$replaced}
      check "the portal title is one line, its control bytes replaced" \
        grep -aqxF "      title = $title_line" "$work/section11"
      check "the online address is one line, its control bytes replaced" \
        grep -aqxF "      id = $LAB_USER_NAME   ip = $ip_line   sum_bytes = 1   sum_seconds = 2" "$work/section11"
    fi
    check "the graph keeps the API title and the user name as they came" \
      document --login "$LAB_USER_NAME" --login-status OK --api-title "$LAB_API_TITLE" --http8800 200 \
      --carrier-gateway "$LAB_GATEWAY"
    if [ -f "$QUORVEL_SOURCE_DIR/tests/browser/node_modules/.quorvel-lock" ]; then
      check "the page shows them as text and runs none of them" \
        unshare --net -- node "$QUORVEL_SOURCE_DIR/tests/browser/hostile_campus_page.mjs" --report "${report:-none}" \
        --api-title "$LAB_API_TITLE" --login "$LAB_USER_NAME"
    else
      echo "skipped: the page in a browser (run tests/browser/setup.sh first)"
    fi
    ;;
  *) fail "no campus checks for scenario $SCENARIO" ;;
esac
finish
