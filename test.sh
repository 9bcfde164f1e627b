#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test (those in a real X
# server, label xvfb, after the others), then the fuzz check.
#   ./test.sh          AddressSanitizer + UndefinedBehaviorSanitizer; with clang one build serves
#                      the tests and the fuzz targets (the tree carries the fuzzer's coverage).
#   ./test.sh --tsan   ThreadSanitizer build of the tests that start threads (label "threads").
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
# The sanitizer build with its tests and fuzz targets, the ThreadSanitizer build and build-run.
bash scripts/disk-check.sh 7000

mode=full
case "${1:-}" in
  --tsan) mode=tsan ;;
  "") ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

jobs=${VM_JOBS:-$(nproc)}
source scripts/sanitize-build.sh
flags=("${sanitize_flags[@]}")
export QT_QPA_PLATFORM=offscreen

if [ "$mode" = tsan ]; then
  build=${VM_BUILD_DIR:-build-tsan}
  cmake -S . -B "$build" -G Ninja -DVM_TSAN=ON "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target thread_tests
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  ctest --test-dir "$build" -j"$jobs" -L threads --output-on-failure --timeout 600
  exit 0
fi

build=${VM_BUILD_DIR:-build}
sanitize_configure "$build"
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" -j"$jobs" -LE xvfb --output-on-failure --timeout 600
# The real-window tests (label xvfb), each program in an X server of its own (testing/xvfb).
xvfb_start=$SECONDS
ctest --test-dir "$build" -j"$jobs" -L xvfb --output-on-failure --timeout 600
echo "xvfb tests: $((SECONDS - xvfb_start)) s"

# Fuzz targets (clang only): the committed corpus and findings of each, then a fixed-seed run;
# the same commit prints the same results. scripts/fuzz.sh explores with fresh seeds.
bash scripts/fuzz-check.sh "$build" "$jobs"
