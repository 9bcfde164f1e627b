#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

jobs=$(nproc)
build=${VM_BUILD_DIR:-build}
# -O1 with line tables keeps sanitizer reports readable and the build short.
cmake -S . -B "$build" -G Ninja -DVM_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 600

# Fuzz targets: a short bounded run of each.
if grep -rqs --include=CMakeLists.txt 'vm_add_fuzzer(' editor scaler codecs mpeg plugins Runtimes 2>/dev/null; then
  fuzz=${build}-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DVM_FUZZ=ON -DVM_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$fuzz" -j"$jobs" --target fuzzers
  for f in "$fuzz"/fuzz/*; do
    [ -x "$f" ] || continue
    echo "fuzz: $(basename "$f")"
    corpus="$fuzz/corpus/$(basename "$f")"
    mkdir -p "$corpus"
    "$f" -max_total_time="${VM_FUZZ_SECONDS:-5}" -rss_limit_mb=2048 "$corpus" 2>"$fuzz/$(basename "$f").log" \
      || { tail -n 40 "$fuzz/$(basename "$f").log"; exit 1; }
  done
fi
