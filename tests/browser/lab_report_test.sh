#!/usr/bin/env bash
# A whole-program run in the lab writes its report; headless chromium opens
# it (in a namespace without network) and checks the chain, the chips
# and the graph. The report and screenshots stay under the build tree.
source "$QUORVEL_SOURCE_DIR/tests/lab/lib.sh"
SCENARIO="${1:-loopback}"
here="$QUORVEL_SOURCE_DIR/tests/browser"
# The lan run keeps the folder's top; other scenarios get a folder each.
artifacts="$QUORVEL_BUILD_DIR/browser-artifacts"
[ "$SCENARIO" = lan ] || artifacts="$artifacts/$SCENARIO"
# Behind a TUN the graph's least is app -> TUN -> the core.
graph_minimum=""
[ "$SCENARIO" = core ] && graph_minimum="--min-nodes 3 --min-edges 2"

need_browser_packages

make_scratch
mkdir -p "$work/out" "$artifacts"
"$LAB" --scenario "$SCENARIO" --template "$TEMPLATE" -- \
  env -C "$work/out" QUORVEL_NO_OPEN=1 "$WINE" "$EXE" >"$work/stdout" 2>"$work/stderr" && status=0 || status=$?
check "the program run exits 0" test "$status" -eq 0
report="$(ls "$work/out"/quorvel-report-*.html 2>/dev/null | head -n 1)"
check "the run wrote a report" test -n "$report"
if [ -n "$report" ]; then
  cp "$report" "$artifacts/lab-report.html"
  # The browser runs in a network namespace of its own with no interface up.
  check "the report passes the browser checks" \
    unshare --net -- node "$here/report_page_test.mjs" --report "$artifacts/lab-report.html" \
      --screenshot-dir "$artifacts" $graph_minimum
fi
finish
