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
# will show. It is run and reported, never counted: once it holds, the issue
# that builds the stage turns it into a check.
waits() {
  local stage="$1" what="$2"; shift 2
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

# A scratch folder for one test in $work, removed at exit.
make_scratch() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")"
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
}
