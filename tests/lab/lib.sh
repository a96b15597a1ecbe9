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
