#!/usr/bin/env bash
# Whole-program runs in the loopback scenario, read through sections 4, 7
# and 8 of the summary: WinINET values this test writes into the run's own
# prefix, helper processes under names that are and are not proxy tools,
# and a helper listening on 127.0.0.1 and [::] (one row per listener,
# although the TCP table is read three times; Wine reports owner pid 0 for
# every row, so the owner shows as "?"; with no owner the software
# inventory runs and finds the one uninstall entry the test writes).
source "$(dirname "$0")/lib.sh"
HELPER="$QUORVEL_BUILD_DIR/tests/wine/qv_listen_helper.exe"
PORT=7890

make_scratch
mkdir -p "$work/bin" "$work/ready" "$work/out-dword" "$work/out-text"
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# Tool names (the pattern is case-sensitive) and names that are none.
tools=(clash-verge v2rayN)
others=(Clash NordVPN qv-plain-helper)
helper_count=$((${#tools[@]} + ${#others[@]} + 1))
for name in "${tools[@]}" "${others[@]}" qv-listener; do cp "$HELPER" "$work/bin/$name.exe"; done
ready_dir=$(winpath "$work/ready")

# Runs inside the lab: the registry values, the helpers, then two runs of
# the program, the second with ProxyEnable written as the text "1".
cat >"$work/run.sh" <<SCRIPT
set -e
key='HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings'
setting() { "$WINE" reg add "\$key" /v "\$1" /t "\$2" /d "\$3" /f >/dev/null 2>&1; }
setting ProxyEnable REG_DWORD 1
setting ProxyServer REG_SZ 'http=127.0.0.1:$PORT;https=127.0.0.1:$PORT'
setting ProxyOverride REG_SZ '<local>'
setting AutoConfigURL REG_SZ 'http://user:pass@pac.example/p.pac'
setting AutoDetect REG_DWORD 0
# An installed proxy tool, found by the software inventory.
uninstall='HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Clash Verge'
"$WINE" reg add "\$uninstall" /v DisplayName /t REG_SZ /d 'Clash Verge' /f >/dev/null 2>&1
"$WINE" reg add "\$uninstall" /v InstallLocation /t REG_SZ /d 'C:\\Program Files\\Clash Verge' /f >/dev/null 2>&1

helpers=()
for name in ${tools[*]} ${others[*]}; do
  "$WINE" "$work/bin/\$name.exe" --ready '$ready_dir\\'"\$name" &
  helpers+=(\$!)
done
"$WINE" "$work/bin/qv-listener.exe" --listen 127.0.0.1 $PORT --listen :: $PORT --ready '$ready_dir\\qv-listener' &
helpers+=(\$!)
for _ in \$(seq 300); do
  [ "\$(ls "$work/ready" | wc -l)" -eq $helper_count ] && break
  sleep 0.1
done
ls "$work/ready" >"$work/ready-list"

cd "$work/out-dword"
QUORVEL_NO_OPEN=1 "$WINE" "$EXE" --no-progress >"$work/stdout-dword" 2>"$work/stderr-dword"

setting ProxyEnable REG_SZ 1
cd "$work/out-text"
QUORVEL_NO_OPEN=1 "$WINE" "$EXE" --no-progress >"$work/stdout-text" 2>"$work/stderr-text"

kill "\${helpers[@]}" 2>/dev/null || true
SCRIPT
"$LAB" --scenario loopback --template "$TEMPLATE" -- bash "$work/run.sh" >"$work/lab.out" 2>&1 && status=0 || status=$?
check "both runs end normally" test "$status" -eq 0
[ "$status" -eq 0 ] || tail -20 "$work/lab.out" >&2
check "every helper was running before the runs" \
  test "$(wc -l <"$work/ready-list" 2>/dev/null || echo 0)" -eq "$helper_count"

rule='=============================='
# The lines of one section of a summary, between its heading and the next.
section() {  # section FILE TITLE
  awk -v title="  $2" -v rule="$rule" '
    { line[NR] = $0 }
    END {
      for (i = 1; i + 2 <= NR; i++)
        if (line[i] == rule && line[i + 1] == title && line[i + 2] == rule) { start = i + 3; break }
      if (!start) exit
      for (j = start; j <= NR; j++) {
        if (j + 2 <= NR && line[j] == rule && line[j + 2] == rule) break
        body[++n] = line[j]
      }
      if (n > 0 && body[n] == "") n--
      for (k = 1; k <= n; k++) print body[k]
    }' "$1"
}

expected_wininet="  ProxyEnable   : 1
  ProxyServer   : http=127.0.0.1:$PORT;https=127.0.0.1:$PORT
  ProxyOverride : <local>
  AutoConfigURL : http://pac.example/p.pac
  AutoDetect    : 0
  Owner         : none found (the listening process is not known)
  Inventory     : 1 hit(s)
    uninstall  Clash Verge  C:\\Program Files\\Clash Verge"

for run in dword text; do
  out="$work/stdout-$run"
  wininet=$(section "$out" "4. Windows proxy (WinINET)")
  check "$run: section 4 shows the values written into the registry" test "$wininet" = "$expected_wininet"
  [ "$wininet" = "$expected_wininet" ] || printf '%s\n' "$wininet" >&2
  check "$run: no password anywhere in the summary" bash -c "! grep -aq 'pass@' '$out'"
  truth_check "$(ls "$work/out-$run"/*.html 2>/dev/null | head -n 1)" "$out"
  check "$run: one report without the password" \
    bash -c "ls '$work/out-$run'/*.html >/dev/null && ! grep -aq 'pass@' '$work/out-$run'/*.html"

  # Section 7: each tool once, with its pid and its image path; no other helper.
  processes=$(section "$out" "7. Proxy / Tunnel / VPN processes")
  for name in "${tools[@]}"; do
    check "$run: section 7 lists $name once with its pid and image" \
      test "$(grep -acE "^  $(printf '%-28s' "$name") [0-9]+ +.*\\\\$name\\.exe\$" <<<"$processes")" -eq 1
  done
  for name in "${others[@]}"; do
    check "$run: section 7 does not list $name" bash -c "! grep -aqE '^  $name ' <<<\"\$1\"" _ "$processes"
  done

  # Section 8: the helper's two listeners, one row each.
  listeners=$(section "$out" "8. Local listening ports (all owners; proxy scoring later)")
  for address in 127.0.0.1 ::; do
    row=$(printf '  %-40s %-8s %-8s ?' "$address" "$PORT" 0)
    check "$run: section 8 lists the listener on $address once, owner \"?\"" \
      test "$(grep -acxF "$row" <<<"$listeners")" -eq 1
  done
  check "$run: no other row on port $PORT" test "$(grep -acE "^  [^ ]+ +$PORT " <<<"$listeners")" -eq 2
  [ "$(grep -acE "^  [^ ]+ +$PORT " <<<"$listeners")" -eq 2 ] || printf '%s\n' "$listeners" >&2
done

finish
