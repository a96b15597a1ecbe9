# Shared helpers of the lab's shell tests.
set -euo pipefail

: "${QUORVEL_BUILD_DIR:?set by CTest}"
: "${QUORVEL_SOURCE_DIR:?set by CTest}"
LAB="$QUORVEL_SOURCE_DIR/tests/lab/lab.sh"
TEMPLATE="${QUORVEL_TEMPLATE_PREFIX:-$QUORVEL_BUILD_DIR/wine-template}"
EXE="$QUORVEL_BUILD_DIR/quorvel.exe"
WINE=/usr/lib/wine/wine64

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
# waits STAGE DESCRIPTION COMMAND...: a check of what a stage not built yet
# will show. STAGE is a collector stage by its timing mark (kep-facts is
# src/facts/stage_kep_facts.cpp), or a graph building step still to come,
# named "graph ...". While the collector stage is a placeholder the check is
# run and reported, never counted; once the stage is built it counts like
# any other check, so a built stage that gives nothing fails it. (The issue
# that builds a stage turns its waits into checks.)
waits() {
  local stage="$1" what="$2"; shift 2
  case "$stage" in
    "graph "*) ;;
    *)
      if ! stage_is_placeholder "$stage"; then
        check "$what (stage $stage is built)" "$@"
        return
      fi
      ;;
  esac
  if "$@" >/dev/null 2>&1; then
    echo "waiting for $stage: $what (holds already: make it a check)"
  else
    echo "waiting for $stage: $what"
  fi
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# Whether the collector stage with that timing mark is still a placeholder:
# src/facts/stage_MARK.cpp ("-" and "+" as "_") whose body is
# "{ (void)facts; }". A mark without a stage file ends the test with an
# error: a misspelt stage never waits.
stage_is_placeholder() {  # stage_is_placeholder MARK
  local file="$QUORVEL_SOURCE_DIR/src/facts/stage_${1//[-+]/_}.cpp"
  if [ ! -f "$file" ]; then
    echo "FAIL: no collector stage $1 ($file)" >&2
    exit 2
  fi
  grep -qF '{ (void)facts; }' "$file"
}

# A GoogleTest run whose output is in OUTPUT: it passed, ran at least one
# test (a filter that matches nothing is a failure) and skipped none.
gtest_check() {  # gtest_check DESCRIPTION STATUS OUTPUT
  local what="$1" status="$2" output="$3"
  check "$what" test "$status" -eq 0
  check "$what: at least one test ran" grep -aqE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$output"
  check "$what: no test was skipped" bash -c "! grep -aq '^\[  SKIPPED \]' '$output'"
}

# A scratch folder for one test in $work, removed at exit.
# The browser checks need the packages tests/browser/setup.sh installs.
need_browser_packages() {
  if [ ! -f "$QUORVEL_SOURCE_DIR/tests/browser/node_modules/.quorvel-lock" ]; then
    echo "FAIL: the browser test packages are missing; run tests/browser/setup.sh first" >&2
    exit 1
  fi
}
# A browser check of host runs: they need root for the lab's network
# namespaces (skipped without it, exit status 77), and the packages.
need_host_runs_and_browser() {
  if [ "$(id -u)" != 0 ]; then
    echo "host runs need root (network namespaces)"
    exit 77
  fi
  need_browser_packages
}

make_scratch() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")"
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
}

# The truth check of one report (tests/lab/truth_check.py): no row, edge,
# block or summary line claims a socket, an answer or a selection the run
# did not see. SUMMARY is the run's standard output; --host-file FILE judges
# the sockets by that host file's TCP table.
#   truth_check REPORT [SUMMARY] [--host-file FILE]
truth_check() {
  check "the report and the summary claim only what the run saw" \
    python3 -I "$QUORVEL_SOURCE_DIR/tests/lab/truth_check.py" "$@"
}

# The lines of one section of the run's summary ($work/stdout), between its
# heading and the next one; section_line TITLE LINE: the section holds LINE.
section() {
  awk -v title="  $1" '
    /^==============================$/ { if (inside && seen) exit; next }
    $0 == title { inside = 1; next }
    inside { seen = 1; print }' "$work/stdout"
}
section_line() { section "$1" | grep -aqxF -- "$2"; }
