#!/usr/bin/env bash
# The host runner (quorvel-host-run) writes the report of a described host
# with 5,000 sockets inside the lab's "lan" scenario; headless chromium opens
# it (in a namespace without network) and checks it as it checks the lab's
# report, logging its paint times. Report and screenshots stay under the
# build tree.
source "$QUORVEL_SOURCE_DIR/tests/lab/lib.sh"
: "${QUORVEL_HOST_RUN:?set by CTest}"
here="$QUORVEL_SOURCE_DIR/tests/browser"
artifacts="$QUORVEL_BUILD_DIR/browser-artifacts"
need_host_runs_and_browser

make_scratch
mkdir -p "$work/out" "$artifacts"
python3 -I "$here/many_sockets_host.py" "$QUORVEL_SOURCE_DIR/tests/lab/host-files/lan.json" "$work/many-sockets.json"
"$LAB" --native --scenario lan -- \
  env -C "$work/out" QUORVEL_NO_OPEN=1 "$QUORVEL_HOST_RUN" "$work/many-sockets.json" \
  >"$work/stdout" 2>"$work/stderr" && status=0 || status=$?
check "the host run exits 0" test "$status" -eq 0
report="$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)"
check "the run wrote a report" test -n "$report"
if [ -n "$report" ]; then
  cp "$report" "$artifacts/many-sockets-report.html"
  check "the report passes the browser checks" \
    unshare --net -- node "$here/report_page_test.mjs" --report "$artifacts/many-sockets-report.html" \
      --screenshot-dir "$artifacts/many-sockets"
fi
finish
