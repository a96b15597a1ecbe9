#!/usr/bin/env bash
# The host runner refuses a host file it cannot use: a file that cannot be
# read, text that is not JSON, a field of the wrong type and an unknown
# field each give one line on standard error that names the file (and the
# field), exit status 2, nothing on standard output and no report. The
# runner only ever starts inside the lab, so these runs do too; outside a
# namespace the lab made it refuses to start at all.
source "$(dirname "$0")/lib.sh"
: "${QUORVEL_HOST_RUN:?set by CTest}"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: host runs need root (network namespaces)" >&2
  exit 1
fi

make_scratch
mkdir -p "$work/files"
printf '{\n  "adapters": [\n    {"if_index": 7,}\n  ]\n}\n' >"$work/files/bad-json.json"
printf '{"adapters": [{"friendly_name": "eth0", "if_index": "7"}]}\n' >"$work/files/wrong-type.json"
printf '{"adapters": [{"friendly_name": "eth0", "ifindex": 7}]}\n' >"$work/files/unknown-field.json"
printf '{"tcp": [{"local_address": "127.0.0.1", "local_port": 7890, "state": "LISTENING"}]}\n' >"$work/files/bad-value.json"
mkdir "$work/files/a-folder.json"

cases=(
  "missing.json|quorvel-host-run: $work/files/missing.json: cannot read the file (No such file or directory)"
  "a-folder.json|quorvel-host-run: $work/files/a-folder.json: cannot read the file (Is a directory)"
  "bad-json.json|quorvel-host-run: $work/files/bad-json.json: not valid JSON (line 3, column 20: syntax error while parsing object key - unexpected '}'; expected string literal)"
  "wrong-type.json|quorvel-host-run: $work/files/wrong-type.json: field adapters[0].if_index: expected a whole number from 0 to 4294967295, found a text"
  "unknown-field.json|quorvel-host-run: $work/files/unknown-field.json: unknown field adapters[0].ifindex"
  "bad-value.json|quorvel-host-run: $work/files/bad-value.json: field tcp[0].state: expected a state name (listen, established, time_wait, ...), found \"LISTENING\""
)

# One lab run for all cases: each runs in its own empty folder.
script=""
for entry in "${cases[@]}"; do
  file="${entry%%|*}"
  mkdir -p "$work/out-$file"
  script+="env -C '$work/out-$file' QUORVEL_NO_OPEN=1 '$QUORVEL_HOST_RUN' '$work/files/$file' >'$work/out-$file.stdout' 2>'$work/out-$file.stderr'; echo \$? >'$work/out-$file.status'; "
done
"$LAB" --native --scenario loopback -- bash -c "$script" || fail "the lab run itself failed"

for entry in "${cases[@]}"; do
  file="${entry%%|*}"
  line="${entry#*|}"
  check "$file: exit status 2" test "$(cat "$work/out-$file.status")" = 2
  check "$file: the one line on standard error" test "$(cat "$work/out-$file.stderr")" = "$line"
  check "$file: the line ends the error output" test "$(wc -l <"$work/out-$file.stderr")" -eq 1
  check "$file: nothing on standard output" test ! -s "$work/out-$file.stdout"
  check "$file: no report" test -z "$(ls -A "$work/out-$file")"
done

# Outside a namespace made with "ip netns" (here a fresh unnamed one, with
# nothing but a loopback that is down) the runner refuses to start, before it
# reads the host file.
mkdir -p "$work/out-unnamed"
status=0
unshare --net -- env -C "$work/out-unnamed" QUORVEL_NO_OPEN=1 "$QUORVEL_HOST_RUN" \
  "$QUORVEL_SOURCE_DIR/tests/lab/host-files/lan.json" >"$work/unnamed.stdout" 2>"$work/unnamed.stderr" || status=$?
check "an unnamed namespace: exit status 2" test "$status" = 2
check "an unnamed namespace: the refusal is the one line on standard error" test "$(cat "$work/unnamed.stderr")" = \
  "quorvel-host-run: runs only inside a network namespace made by a test (tests/lab/lab.sh --native): its probes are real"
check "an unnamed namespace: nothing on standard output and no report" \
  test ! -s "$work/unnamed.stdout" -a -z "$(ls -A "$work/out-unnamed")"

finish
