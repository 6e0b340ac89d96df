#!/usr/bin/env bash
# check.sh asan|tsan|fuzz [minutes]: sanitizer and fuzzing runs, on demand
# (not part of CI: they take far longer than its budget).
#   asan          the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   tsan          the threaded suites (device, pump, senders, loaders) under ThreadSanitizer (build-tsan/)
#   fuzz [min]    every libFuzzer target for [min] minutes each, default 10 (build-fuzz/, clang)
# Environment: HX_BUILD_JOBS (parallel compile jobs, default: all cores),
# HX_FUZZ_PARALLEL (fuzzers at a time, default 2), HX_FUZZ_TARGETS (names to
# run, default all), HX_TEST_JOBS (tests at a time, default 3). Tests run
# in a private network namespace where the machine allows it, as
# scripts/test.sh does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
jobs="${HX_BUILD_JOBS:-$(nproc)}"

# Runs a command in a private network namespace when possible.
isolated() {
  local inner="ip link set lo up 2>/dev/null || true; $1"
  if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
    unshare --net bash -c "$inner"
  elif unshare --net --map-root-user true 2>/dev/null; then
    unshare --net --map-root-user bash -c "$inner"
  else
    bash -c "$1"
  fi
}

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8

case "$mode" in
asan)
  build="$root/build-asan"
  "$root/scripts/build.sh" "$build" -DHX_BUILD_TESTS=ON -DHX_SANITIZE=address
  # Qt has no frame pointers: the slow unwinder gives leak reports the whole
  # stack, which the suppressions of Qt's own leaks need to match.
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
  isolated "ctest --test-dir '$build' --output-on-failure -j ${HX_TEST_JOBS:-3} --timeout 1200"
  ;;
tsan)
  build="$root/build-tsan"
  # Threaded suites only: the device layer and its simulator road, the pump,
  # the senders, timers and read/write lock of hxcommon, and the DBC/LDF
  # loader threads.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=ON -DHX_SANITIZE=thread >/dev/null
  cmake --build "$build" -j "$jobs" --target hxcommon_tests hxvci_tests hxvci_e2e_tests hxpump_tests \
    hxdbc_tests hxldf_tests hxvci-sim
  export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
  # One process per test, as the normal suite runs: a mutex on one test's
  # stack is then never mistaken for another test's mutex at the same address.
  threaded='^(HxVci|BusPeerE2e|Pump|CappedPump|HeartbeatManager|PeriodSender|SequenceSender|UDPClient|UnifiedTimeManager'
  threaded+='|LogBackend|LogHelpers|AtomicFile|ConfigManager|ReadWriteLock|Utils|UiPrompt|UiUtils'
  threaded+='|DbcManager|LdfManager|LdfBindKeys)'
  isolated "ctest --test-dir '$build' --output-on-failure -j ${HX_TEST_JOBS:-3} --timeout 1200 -R '$threaded' -E '_NOT_BUILT'"
  ;;
fuzz)
  minutes="${2:-10}"
  build="$root/build-fuzz"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DHX_BUILD_TESTS=OFF -DHX_FUZZ=ON >/dev/null
  targets="${HX_FUZZ_TARGETS:-dbc_parser ldf_parser device_receive discovery_reply log_config vci_config manager_config blf_reader}"
  cmake --build "$build" -j "$jobs" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
  parallel="${HX_FUZZ_PARALLEL:-2}"
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  fuzz_one() {
    local t="$1" corpus="$build/corpus/$1" artifacts="$build/artifacts/$1/" log="$build/logs/$1.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    # Seeds: small crafted inputs, the inputs that once found a fault, and
    # the real fixtures of the suite.
    local seeds=("$root/fuzz/seeds/$t" "$root/fuzz/regressions/$t")
    case "$t" in
      dbc_parser) seeds+=("$root/tests/data/dbc") ;;
      ldf_parser) seeds+=("$root/tests/data/ldf") ;;
    esac
    local existing=()
    for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
    # Inputs up to 16 KB for the database readers (enough for every statement
    # form, and fast enough for many runs a second), 4 KB for the rest.
    local max_len=4096
    case "$t" in dbc_parser|ldf_parser) max_len=16384 ;; esac
    # Qt's JSON parser runs without frame pointers: the settings targets
    # need the slow unwinder for a stack that the leak suppression matches.
    local asan="$ASAN_OPTIONS"
    case "$t" in log_config|vci_config|manager_config) asan="$asan:fast_unwind_on_malloc=0" ;; esac
    ASAN_OPTIONS="$asan" "$build/fuzz/fuzz_$t" -max_total_time=$((minutes * 60)) -max_len=$max_len -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "${existing[@]}" >"$log" 2>&1
  }
  failed=0
  pids=() names=()
  for t in $targets; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    echo "== fuzz_$t for $minutes min (log: build-fuzz/logs/$t.log)"
    fuzz_one "$t" &
    pids+=($!) names+=("$t")
  done
  for i in "${!pids[@]}"; do
    t="${names[$i]}"
    if wait "${pids[$i]}"; then status=clean; else status="FAULT (see build-fuzz/logs/$t.log, input in build-fuzz/artifacts/$t/)"; failed=1; fi
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$t.log" | awk '{print $2}' | tail -1)"
    echo "fuzz_$t: ${runs:-?} executions, $status"
  done
  exit "$failed"
  ;;
*)
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
  ;;
esac
