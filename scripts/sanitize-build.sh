# The sanitizer build that ./test.sh runs its tests in and that scripts/fuzz.sh explores with.
# Sourced: sets CC and CXX (clang when installed) and defines sanitize_configure.

# -O1 with line tables keeps sanitizer reports readable and the build short.
# Test programs themselves are compiled at -O0 without debug info (VM_TEST_QUICK).
sanitize_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_TEST_QUICK=ON
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

# clang when installed: the tests then share precompiled headers, and the fuzz targets build.
if command -v clang++ >/dev/null; then
  export CC=clang CXX=clang++
fi

# sanitize_configure BUILD: AddressSanitizer and UndefinedBehaviorSanitizer; with clang one build
# serves the tests and the fuzz targets (the tree carries the fuzzer's coverage).
sanitize_configure() {
  local fuzz=()
  if [ "${CXX:-}" = clang++ ]; then
    fuzz=(-DVM_FUZZ=ON)
  fi
  cmake -S . -B "$1" -G Ninja -DVM_SANITIZE=ON "${fuzz[@]}" "${sanitize_flags[@]}" >/dev/null
}
