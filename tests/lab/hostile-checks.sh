# Checks of a whole-program run in the "hostile" scenario, for the Wine run
# (hostile_run_test.sh) and the host-file run (host-hostile.sh) alike. The
# caller has $work/stdout, $work/stderr, $work/watch (run_watch.py's
# result), $report and the peers' logs in $work/hosts, and calls
# hostile_checks ADAPTER-NAME.

# The least time a run can take when every probe runs into its limit
# (scenario "silent"): tests/lab/least_run_time.py prints it in ms.
least_run_time_ms() {
  local script="$QUORVEL_SOURCE_DIR/tests/lab/least_run_time.py"
  [ -f "$script" ] || return 1
  python3 -I "$script" | grep -xE '[0-9]+' | tail -n 1
}

watched() { awk -v key="$1" '$1 == key { print $2 }' "$work/watch" 2>/dev/null; }

# The fields of the log lines of one peer: the request (everything between
# the kind and "sent"), the bytes sent, the time held and how it ended.
peer_lines() {  # peer_lines LOG ADDRESS KIND [REQUEST-PREFIX]
  awk -v address="$2" -v kind="$3" -v prefix="${4:-}" '
    $1 == address && $2 == kind {
      request = $3; for (i = 4; i <= NF - 5; i++) request = request " " $i
      if (prefix == "" || index(request, prefix) == 1) print request "\t" $(NF - 3) "\t" $(NF - 1) "\t" $NF
    }' "$work/hosts/$1"
}
# Every connection of the peer matching the prefix (at least one) was held
# between MIN and MAX ms and ended by the program.
peer_held_between() {  # peer_held_between LOG ADDRESS KIND PREFIX MIN MAX
  local lines
  lines=$(peer_lines "$1" "$2" "$3" "$4")
  [ -n "$lines" ] && awk -F '\t' -v low="$5" -v high="$6" \
    '$3 < low || $3 > high || $4 != "closed-by-peer" { bad = 1 } END { exit bad }' <<<"$lines"
}
# Every such connection was left by the program before the peer sent BYTES.
peer_sent_less_than() {  # peer_sent_less_than LOG ADDRESS KIND PREFIX BYTES
  local lines
  lines=$(peer_lines "$1" "$2" "$3" "$4")
  [ -n "$lines" ] && awk -F '\t' -v limit="$5" '$2 >= limit || $4 != "closed-by-peer" { bad = 1 } END { exit bad }' <<<"$lines"
}
# The requests one peer got, in order, one per line.
peer_requests() { peer_lines "$1" "$2" "$3" | cut -f 1; }

hostile_checks() {  # hostile_checks ADAPTER-NAME
  local via="$1"
  # shellcheck source=/dev/null
  source "$work/hosts/scenario.env"
  local portal=$LAB_CAMPUS_PORTAL api=$LAB_CAMPUS_API r1=$LAB_CAMPUS_RESOLVER1 r2=$LAB_CAMPUS_RESOLVER2

  # Time and memory.
  local total least bound peak
  total=$(grep -a '^  \[timing\] render-doc ' "$work/stderr" | sed -E 's/.*\(total +([0-9]+) ms\)$/\1/')
  peak=$(watched peak_rss_kb)
  echo "measured: run ${total:-?} ms by its timing marks, $(watched wall_ms) ms by the clock;" \
    "peak resident memory $((${peak:-0} / 1024)) MiB (${peak:-?} kB, VmHWM of process '$(watched process)')"
  if least=$(least_run_time_ms) && [ -n "$least" ]; then
    bound=$((least * 11 / 10))
    # Each mark beside its least time in "silent" (where the cores, which
    # "silent" has not, spend their time shows).
    declare -A stage_least=()
    local mark ms
    while read -r mark ms; do stage_least[$mark]=$ms; done \
      < <(python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/least_run_time.py" --stages)
    printf '  %-26s %9s %9s\n' "timing mark" "measured" "silent"
    while read -r _ mark ms _; do
      printf '  %-26s %6s ms %6s ms\n' "$mark" "$ms" "${stage_least[$mark]:-?}"
    done < <(grep -a '^  \[timing\] ' "$work/stderr")
    echo "measured: the least run time is $least ms; the bound (+10 %) $bound ms"
  else
    fail "the least run time cannot be computed (tests/lab/least_run_time.py)"
  fi
  if [ -n "${QUORVEL_SANITIZED:-}" ]; then
    echo "not held to the time and memory bounds: a runner built with sanitizers ($QUORVEL_SANITIZED)"
  else
    check "the run ends within the least run time + 10 % (${bound:-?} ms)" test "${total:-999999}" -le "${bound:-0}"
    check "the program's peak resident memory stays below 200 MB" \
      test "${peak:-999999999}" -gt 0 -a "${peak:-0}" -lt 204800
  fi

  # The summary's campus section: every hostile answer is a failure; the API
  # host's loop is cut before a last status line, which is no answer.
  {
    printf '  %-16sOK\n      via %s\n' "$portal" "$via" "$api" "$via" "$r1" "$via" "$r2" "$via"
    printf '  Portal %s HTTP : FAIL\n      title = \n' "$portal"
    printf '  Login %s rad_user_info : FAIL\n      (unrecognized response shape)\n' "$portal"
    printf '  DNS %-16sFAIL\n      -> \n' "$r1" "$r2"
    printf '  API %s:8800 HTTP : FAIL\n' "$api"
  } >"$work/expected-campus"
  sed -n '/^  11\. Kep campus infra (KepConnected targets)$/,/^$/p' "$work/stdout" | tail -n +3 | sed '/^$/d' \
    >"$work/campus"
  check "section 11: the trickle, the flood, the wrong IDs, the truncated reply and the loop cut before a status line fail" \
    diff -u "$work/expected-campus" "$work/campus"
  check "no reply with a wrong ID was taken: its address is nowhere" \
    bash -c "! grep -aqF '$LAB_HOSTILE_BAIT' '$work/stdout' '$report'"
  check "the core's secret is nowhere" bash -c "! grep -aqF '$LAB_HOSTILE_SECRET' '$work/stdout' '$report'"

  # What the peers saw of the program.
  # (a peer sees the end of a connection at its next write: the trickle
  # writes once a second)
  check "the trickling portal page was given up at the request's 8 s limit" \
    peer_held_between hostile.log "$portal:80" portal 'GET / ' 7900 10500
  check "the 100 MB user information was left after its first 4 MiB (less than 16 MB sent)" \
    peer_sent_less_than hostile.log "$portal:80" portal 'GET /cgi-bin/rad_user_info ' 16000000
  # Each redirect comes 2.4 s after its request: the API host's 6 s cover
  # two of them, and the third request is left when the call's time is up
  # (five would take 12 s). The cut request gives status 0: the host
  # accepted it, so no TCP connect follows.
  printf '%s\n' 'GET / HTTP/1.0' 'GET /loop/a HTTP/1.0' 'GET /loop/b HTTP/1.0' >"$work/expected-loop"
  check "the slow redirect loop ends at the API request's 6 s limit, in its third request" \
    diff -u "$work/expected-loop" <(peer_requests hostile.log "$api:8800" redirect-loop)
  check "the third request was left by the program 1.2 s into it" \
    peer_held_between hostile.log "$api:8800" redirect-loop 'GET /loop/b ' 900 1700
  local resolver kind
  for resolver in "$r1=wrong-id" "$r2=truncated" "$LAB_HOSTILE_RESOLVER_OVERSIZED=oversized" \
    "$LAB_HOSTILE_RESOLVER_LOOP=compression-loop"; do
    kind=${resolver#*=}
    check "the resolver answering with $kind was asked" \
      grep -aqE "^${resolver%%=*}:53 $kind query [0-9]+ sent [1-9]" "$work/hosts/hostile.log"
  done
  check "the controller nested a million deep was asked for /connections" \
    grep -aq '^127.0.0.1:29091 controller-deep GET /connections HTTP/1.0 sent [1-9]' "$work/hosts/hostile-local.log"
  check "the 50 MB /connections was left after its first 4 MiB (less than 16 MB sent)" \
    peer_sent_less_than hostile-local.log 127.0.0.1:29092 controller-flood 'GET /connections ' 16000000
  check "the controller that never closes was left at the 1 s limit of /version" \
    peer_held_between hostile-local.log 127.0.0.1:29093 controller-open 'GET /version ' 900 1500
  check "and at the 2 s limit of /connections" \
    peer_held_between hostile-local.log 127.0.0.1:29093 controller-open 'GET /connections ' 1900 2500
  check "the controller whose reply is just under 4 MiB sent it whole" \
    grep -aqE '^127.0.0.1:29094 controller-full GET /connections HTTP/1.0 sent 40[0-9]{5} held [0-9]+ closed$' \
    "$work/hosts/hostile-local.log"
  check "section 7 lists the four cores" bash -c "
    grep -aqE '^  mihomo +[0-9]+ ' '$work/stdout' && grep -aqE '^  clash +[0-9]+ ' '$work/stdout' &&
      grep -aqE '^  verge-mihomo +[0-9]+ ' '$work/stdout' && grep -aqE '^  mihomo-alpha +[0-9]+ ' '$work/stdout'"
}
