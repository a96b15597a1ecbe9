# Checks of a whole-program run in the "core" scenario, sourced by
# program_run_test.sh after its first run ($work/stdout, the report and the
# scenario's logs in $work/hosts). The simulated core is found by its name
# in the process list (under Wine every socket's owner is 0).

# shellcheck source=/dev/null
source "$work/hosts/scenario.env"
core_report="$work/out/${reports[0]:-none}"
core_log="$LAB_CORE_DIR/requests.log"
core_port="${LAB_CORE_CONTROLLER##*:}"

# What the core's own controller and the unowned ones received.
core_requests() { grep -a -- "$1" "$core_log"; }
secret_only_to_own_controller() {
  [ -f "$core_log" ] || return 0
  ! grep -aF -- "$LAB_CORE_SECRET" "$core_log" | grep -avq "^$core_port "
}
unowned_without_authorization() {
  ! grep -aq ' auth ' "$work/hosts/unowned-controllers.log"
}

check "the secret appears nowhere in standard output" bash -c "! grep -aqF -- '$LAB_CORE_SECRET' '$work/stdout'"
check "the secret appears nowhere in the report" bash -c "! grep -aqF -- '$LAB_CORE_SECRET' '$core_report'"
check "no request but those to the core's own controller carried the secret" secret_only_to_own_controller
check "the controllers on the fixed 127.0.0.1:9090 and :9097 got no Authorization" unowned_without_authorization
check "the hostile host name never reaches the page as markup" \
  bash -c "! grep -aqF -- '$LAB_CORE_HOSTILE_HOST' '$core_report'"

check "section 7 lists the core by its name" grep -aqE '^  mihomo +[0-9]+ ' "$work/stdout"
check "the controller was asked for /version with the secret from the configuration" \
  bash -c "grep -aqx '$core_port GET /version HTTP/1.0 auth Bearer $LAB_CORE_SECRET' '$core_log'"
check "the controller answered and was asked for /connections with the secret" \
  bash -c "grep -aqx '$core_port GET /connections HTTP/1.0 auth Bearer $LAB_CORE_SECRET' '$core_log'"
check "the fixed controller addresses were asked too, without the secret" \
  bash -c "grep -aqx '9090 GET /version HTTP/1.0' '$work/hosts/unowned-controllers.log' &&
    grep -aqx '9097 GET /version HTTP/1.0' '$work/hosts/unowned-controllers.log'"
check "the graph draws the core behind the TUN with its controller and find-process mode" \
  python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/graph_document.py" "$core_report" core \
  "$LAB_TUN_INTERFACE" mihomo "http://$LAB_CORE_CONTROLLER" strict

