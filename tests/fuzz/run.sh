#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each, then its
# growth check (tests/fuzz/growth/<target>: inputs made long by repetition
# must cost about as much more time as they are longer). Fails on any
# crash, sanitizer report, failed check, input slower than the time limit,
# memory past the limit or growth faster than linear.
#
#   tests/fuzz/run.sh [--time SECONDS] [--no-build] [TARGET ...]
#
# TARGET is a name such as dns_answer (all targets without one). Without
# --time (as scripts/test.sh runs it) each target runs a fixed number of
# inputs from a fixed seed, starting from its hand-made seeds
# (tests/fuzz/corpus/<target>) alone, with the process's addresses fixed
# and without mutations taken from compared values (whose operands may be
# addresses): a build runs the same inputs every time, so the step fails
# only on what the code under test does with them. With --time each target
# runs that many seconds from a random seed, and its working corpus grows
# in build/fuzz/corpus/<target>. The seeds are read, never written; an
# input that broke a target lands in build/fuzz/artifacts/.
set -uo pipefail
cd "$(dirname "$0")/../.."

time_per_target=""
# The fixed run: one seed, and the inputs of each target: about as many as
# it runs in five seconds (the command-line target reads each input many
# times over, each way the program reads it).
fixed_seed=1
fixed_runs() { case "$1" in cmdline_option) echo 2500 ;; *) echo 50000 ;; esac; }
build=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_per_target="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ "$build" = 1 ]; then
  cmake --preset fuzz >/dev/null || exit 1
  cmake --build --preset fuzz -j "${QUORVEL_JOBS:-$(nproc)}" || exit 1
fi

bin=build/fuzz/tests/fuzz
if [ "${#targets[@]}" -eq 0 ]; then
  for f in tests/fuzz/*_fuzzer.cpp; do
    name=$(basename "$f" _fuzzer.cpp)
    targets+=("$name")
  done
fi
mkdir -p build/fuzz/artifacts build/fuzz/logs

# The fixed run's addresses: the same in every run where the system lets
# a process turn their randomisation off.
fixed_launch=()
if [ -z "$time_per_target" ]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_launch=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: addresses stay random here (setarch -R failed): a fixed run may take other paths" >&2
  fi
fi

# Inputs up to 64 KiB reach quadratic work; the slowest linear target reads
# 64 KiB in about a second, a quadratic one takes far longer than the limit.
max_len=65536
timeout_s=4

status=0
summary=()
for t in "${targets[@]}"; do
  exe="$bin/${t}_fuzzer"
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target $t" >&2
    status=1
    continue
  fi
  if [ -n "$time_per_target" ]; then
    corpus="build/fuzz/corpus/$t"
    mode=(-max_total_time="$time_per_target")
  else
    # What the fixed run finds is kept apart and dropped before the next.
    corpus="build/fuzz/fixed-corpus/$t"
    rm -rf "$corpus"
    mode=(-seed="$fixed_seed" -runs="$(fixed_runs "$t")" -use_cmp=0)
  fi
  mkdir -p "$corpus"
  args=("${mode[@]}" -max_len="$max_len" -timeout="$timeout_s" -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t-")
  [ -f "tests/fuzz/dict/$t.dict" ] && args+=(-dict="tests/fuzz/dict/$t.dict")
  log="build/fuzz/logs/$t.log"
  "${fixed_launch[@]}" "$exe" "${args[@]}" "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc)"
    status=1
    echo "==== $t: libFuzzer exit $rc; the end of $log:" >&2
    tail -n 40 "$log" >&2
  fi
  growth=""
  if [ -d "tests/fuzz/growth/$t" ]; then
    glog="build/fuzz/logs/$t-growth.log"
    if QUORVEL_FUZZ_GROWTH="tests/fuzz/growth/$t" "$exe" >"$glog" 2>&1; then
      growth=linear
    else
      growth=FAILED
      status=1
      echo "==== $t: growth check failed:" >&2
      grep -v '^INFO' "$glog" >&2
    fi
  fi
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  cov=$(grep -E '#[0-9]+[[:space:]]+DONE' "$log" | sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' | tail -n 1)
  summary+=("$(printf '%-18s %-20s %10s %8s %6s %6s %7s  %s' "$t" "$result" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${cov% *}" "${cov#* }" "$(stat peak_rss_mb)" "$growth")")
done

echo
printf '%-18s %-20s %10s %8s %6s %6s %7s  %s\n' target result execs exec/s cov ft rss_mb growth
printf '%s\n' "${summary[@]}"
exit "$status"
