#!/usr/bin/env bash
# The host runner (quorvel-host-run) runs the lab's "lan" host and three
# hosts made from it with long and hostile outside texts
# (outside_text_hosts.py) inside the lab's "lan" scenario. Headless chromium
# (in a namespace without network) checks that the long texts keep the page
# within the window and the graph canvas its height, and that a
# right-to-left override reorders nothing of the page's own text; the
# summary of the host whose WinHTTP text and current directory hold every
# family of control character must show none of them, only its words.
# Reports and screenshots stay under the build tree.
source "$QUORVEL_SOURCE_DIR/tests/lab/lib.sh"
: "${QUORVEL_HOST_RUN:?set by CTest}"
here="$QUORVEL_SOURCE_DIR/tests/browser"
artifacts="$QUORVEL_BUILD_DIR/browser-artifacts/outside-text"
need_host_runs_and_browser

make_scratch
rm -rf "$artifacts"
mkdir -p "$artifacts"
python3 -I "$here/outside_text_hosts.py" "$QUORVEL_SOURCE_DIR/tests/lab/host-files/lan.json" "$work" >"$work/words"
cp "$QUORVEL_SOURCE_DIR/tests/lab/host-files/lan.json" "$work/lan.json"
hosts=(lan long-values proxy-list bidi)
for host in "${hosts[@]}"; do mkdir -p "$work/$host"; done
# One lab for the four runs, one after the other.
"$LAB" --native --scenario lan -- bash -c '
  for host in "${@:3}"; do
    env -C "$1/$host" QUORVEL_NO_OPEN=1 "$2" "$1/$host.json" >"$1/$host.stdout" 2>"$1/$host.stderr"
    echo $? >"$1/$host.status"
  done' _ "$work" "$QUORVEL_HOST_RUN" "${hosts[@]}" || fail "the lab run itself failed"

for host in "${hosts[@]}"; do
  check "the $host run exits 0" test "$(cat "$work/$host.status" 2>/dev/null)" = 0
  report="$(ls "$work/$host"/quorvel-report-*.html 2>/dev/null | head -n 1)"
  check "the $host run wrote a report" test -n "$report"
  [ -n "$report" ] && cp "$report" "$artifacts/$host.html"
  truth_check "$artifacts/$host.html" "$work/$host.stdout" --host-file "$work/$host.json"
done
check "the reports pass the browser checks of long and hostile outside texts" \
  unshare --net -- node "$here/report_page_test.mjs" --outside-text "$artifacts"

# Every character of the hostile host's summary is one the console may get:
# the summary's own line feeds and printable text, nothing below U+0020,
# nothing of U+007F to U+009F, no bidi control and no line or paragraph
# separator; and every word that stood next to a control is there.
console_clean() {  # console_clean STDOUT WORDS
  python3 -I - "$1" "$2" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
bidi = {0x061C, 0x200E, 0x200F} | set(range(0x2028, 0x202F)) | set(range(0x2066, 0x206A))
bad = sorted({f"U+{ord(c):04X}" for c in text
              if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F or ord(c) in bidi})
missing = [w for w in open(sys.argv[2], encoding="utf-8").read().split() if w not in text]
if bad or missing:
    print(f"forbidden: {bad}; words missing: {missing}")
    sys.exit(1)
EOF
}
check "the hostile host's summary holds no control character and keeps the words around them" \
  console_clean "$work/bidi.stdout" "$work/words"
check "its WinHTTP section keeps the command's lines" bash -c "
  awk '/^  5\\. WinHTTP proxy\$/ { on = 1; next } on && /^  6\\. / { exit } on' '$work/bidi.stdout' |
    grep -aqxF '    Bypass List     :  (none)'"
check "its report line names the folder with each control as U+FFFD" \
  grep -aqF $'  HTML report -> C:\\Users\\lab\\nulbyte clear[2Jscreen colour[31mred window]0;ownedtitle backspace del\xef\xbf\xbdete' \
  "$work/bidi.stdout"
finish
