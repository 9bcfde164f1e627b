# Shared by scripts/fuzz-check.sh and scripts/fuzz.sh (sourced): the fuzz targets of a build.
# vm_add_fuzzer writes BUILD/fuzz-targets/NAME with the target's corpus folder, its findings
# folder and its number of executions for the fuzz check.

# Sanitizer settings of a fuzz run; the suppressions file is found relative to the working folder.
fuzz_sanitizer_env=(
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=lsan.supp:print_suppressions=0"
  "QT_QPA_PLATFORM=offscreen"
)

# fuzz_targets BUILD: the names of the fuzz targets built in BUILD, sorted.
fuzz_targets() {
  local f
  for f in "$1"/fuzz-targets/*; do
    [ -f "$f" ] && [ -x "$1/fuzz/${f##*/}" ] && echo "${f##*/}"
  done | LC_ALL=C sort
  return 0
}

# fuzz_field BUILD NAME KEY: corpus, findings or runs of a target.
fuzz_field() {
  sed -n "s/^$3=//p" "$1/fuzz-targets/$2"
}

# fuzz_link_inputs BUILD NAME: links "corpus" and "findings" in the working folder to the target's
# committed folders (those that exist) and "lsan.supp" to the suppressions.
fuzz_link_inputs() {
  local corpus findings
  corpus=$(fuzz_field "$1" "$2" corpus)
  findings=$(fuzz_field "$1" "$2" findings)
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then ln -sfn "$corpus" corpus; fi
  if [ -d "$findings" ]; then ln -sfn "$findings" findings; fi
  ln -sfn "$fuzz_root/scripts/lsan.supp" lsan.supp
}

# The line of a sanitizer or libFuzzer report that names the fault, without the counts of a leak.
fuzz_summary() {
  local s
  s=$(grep -m1 -E '^SUMMARY: ' "$1" || true)
  [ -n "$s" ] || s=$(grep -m1 -E '^==[0-9]+== ?ERROR: ' "$1" | sed -E 's/^==[0-9]+== ?//' || true)
  [ -n "$s" ] || s=$(grep -m1 -E 'ERROR: libFuzzer: ' "$1" | sed -E 's/^==[0-9]+== ?//' || true)
  [ -n "$s" ] || s="exit without a report"
  sed -E 's/[0-9]+ byte\(s\) leaked in [0-9]+ allocation\(s\)\./leak/' <<<"$s"
}

# The first stack frame in the project's own code ("function file:line"), to tell faults apart:
# a frame whose source lies in a source tree (a path through BUILD/.. or under this tree), the
# harness included; sanitizer, libFuzzer, system and library frames are passed over.
fuzz_first_frame() {
  grep -E '^ +#[0-9]+ 0x[0-9a-f]+ in [^ ]+.* /[^ ]*:[0-9]+(:[0-9]+)?$' "$1" \
    | grep -v -E ' in (__sanitizer_|__asan_|__ubsan_|fuzzer::)' \
    | grep -E " (/[^ ]*/\.\./|$fuzz_root/)[^ ]*:[0-9]+(:[0-9]+)?$" | grep -v -E ' /usr/[^ ]*$' \
    | head -n 1 | sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in //; s| /[^ ]*/\.\./| |; s| '"$fuzz_root"'/| |' || true
}
