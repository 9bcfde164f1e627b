#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test (those in a real X
# server, label xvfb, after the others), then each fuzz target.
#   ./test.sh          AddressSanitizer + UndefinedBehaviorSanitizer; with clang one build serves
#                      the tests and the fuzz targets (the tree carries the fuzzer's coverage).
#   ./test.sh --tsan   ThreadSanitizer build of the tests that start threads (label "threads").
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

mode=full
case "${1:-}" in
  --tsan) mode=tsan ;;
  "") ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

jobs=${VM_JOBS:-$(nproc)}
# -O1 with line tables keeps sanitizer reports readable and the build short.
# Test programs themselves are compiled at -O0 without debug info (VM_TEST_QUICK).
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_TEST_QUICK=ON
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
export QT_QPA_PLATFORM=offscreen

# clang when installed: the tests then share precompiled headers.
if command -v clang++ >/dev/null; then
  export CC=clang CXX=clang++
fi

if [ "$mode" = tsan ]; then
  build=${VM_BUILD_DIR:-build-tsan}
  cmake -S . -B "$build" -G Ninja -DVM_TSAN=ON "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target thread_tests
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  ctest --test-dir "$build" -j"$jobs" -L threads --output-on-failure --timeout 600
  exit 0
fi

build=${VM_BUILD_DIR:-build}
fuzz=()
if [ "${CXX:-}" = clang++ ]; then
  fuzz=(-DVM_FUZZ=ON)
fi
cmake -S . -B "$build" -G Ninja -DVM_SANITIZE=ON "${fuzz[@]}" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" -j"$jobs" -LE xvfb --output-on-failure --timeout 600
# The real-window tests (label xvfb), each program in an X server of its own (testing/xvfb).
xvfb_start=$SECONDS
ctest --test-dir "$build" -j"$jobs" -L xvfb --output-on-failure --timeout 600
echo "xvfb tests: $((SECONDS - xvfb_start)) s"

# Fuzz targets: a short bounded run of each, as many at once as there are jobs.
fuzz_one() {
  local f=$1 build=$2 name corpus seeds=()
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [ -f "$build/fuzz-seeds/$name" ]; then
    seeds=("$(cat "$build/fuzz-seeds/$name")")
  fi
  # Crash and leak reproducers land in the build folder, never in the tree.
  if "$f" -max_total_time="${VM_FUZZ_SECONDS:-5}" -rss_limit_mb=2048 -artifact_prefix="$build/$name-" \
      "$corpus" "${seeds[@]}" 2>"$build/$name.fuzz.log"; then
    echo "fuzz: $name ok"
  else
    echo "fuzz: $name FAILED"
    tail -n 40 "$build/$name.fuzz.log"
    return 1
  fi
}
export -f fuzz_one
targets=()
for f in "$build"/fuzz/*; do
  [ -x "$f" ] && targets+=("$f")
done
if [ ${#targets[@]} -gt 0 ]; then
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$build"
fi
