#!/usr/bin/env bash
# The fuzz check of ./test.sh: scripts/fuzz-check.sh BUILD [JOBS].
# Every fuzz target of BUILD replays its committed corpus and the inputs of earlier findings
# (fuzz-findings/<target>/), then makes its fixed number of executions (RUNS of vm_add_fuzzer)
# from seed 1. The same commit prints the same results: the run starts from nothing but committed
# files, listed in a fixed order; it keeps no state between runs (its folder is made anew); address
# randomisation is off and the environment is fixed, so addresses that reach the coverage are the
# same; results are printed in the targets' order once all are done. scripts/fuzz.sh explores.
set -euo pipefail
fuzz_root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
source "$fuzz_root/scripts/fuzz-common.sh"

mapfile -t targets < <(fuzz_targets "$build")
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build (they need clang)"
  exit 0
fi

work=$build/fuzz-check
rm -rf "$work"
mkdir -p "$work"

# Without address randomisation, heap and stack addresses repeat from run to run.
norandom="setarch $(uname -m) -R"
if ! $norandom true 2>/dev/null; then
  norandom=""
  echo "fuzz: address randomisation stays on here (setarch -R refused); coverage figures may vary"
fi

check_one() {
  local name=$1 dir=$work/$1 runs n inputs=() seeds=() cov
  mkdir -p "$dir/out"
  cd "$dir"
  ln -s "$build/fuzz/$name" target
  fuzz_link_inputs "$build" "$name"
  runs=$(fuzz_field "$build" "$name" runs)
  if [ -e corpus ] || [ -e findings ]; then
    mapfile -t inputs < <(find -L corpus findings -type f 2>/dev/null | LC_ALL=C sort)
  fi
  n=${#inputs[@]}
  local run=($norandom env -i "${fuzz_sanitizer_env[@]}" QT_HASH_SEED=0 HOME=/nonexistent PATH=/usr/bin:/bin
    ./target -rss_limit_mb=0 -malloc_limit_mb=2048 -purge_allocator_interval=-1 -timeout=120 -artifact_prefix=./)
  # Each committed input once, whole: a failure names the file.
  if [ "$n" -gt 0 ] && ! "${run[@]}" "${inputs[@]}" >replay.log 2>&1; then
    echo "fuzz: $name FAILED replaying $(grep '^Running: ' replay.log | tail -n 1 | sed 's/^Running: //'):" \
      "$(fuzz_summary replay.log)" >result
    cp replay.log fail.log
    return 0
  fi
  if [ "$runs" = 0 ]; then
    echo "fuzz: $name ok: $n inputs replayed (replay only)" >result
    return 0
  fi
  if [ "$n" -gt 0 ]; then
    seeds=(-seed_inputs="$(IFS=,; echo "${inputs[*]}")")
  fi
  # Nothing that depends on the clock: -reload=0, the run never reads back what it wrote; no memory
  # watch thread (-rss_limit_mb=0: its start lands allocations in whichever input runs then, which
  # decides the leak checks) and no timed allocator purge; single allocations stay limited. No
  # mutations from compared values (-use_cmp=0): they hold heap addresses, which libFuzzer's timed
  # messages shift.
  if "${run[@]}" -seed=1 -runs="$runs" -reload=0 -use_cmp=0 -print_final_stats=1 "${seeds[@]}" out >run.log 2>&1; then
    cov=$(grep -E '^#[0-9]+[[:space:]]+DONE ' run.log | tail -n 1 |
      sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \1, features \2, corpus \3/')
    echo "fuzz: $name ok: $n inputs replayed, $runs runs from seed 1 ($cov)" >result
  else
    echo "fuzz: $name FAILED in the run from seed 1: $(fuzz_summary run.log)" >result
    cp run.log fail.log
  fi
}
export -f check_one
export work build norandom fuzz_root

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'source "$fuzz_root/scripts/fuzz-common.sh"; check_one "$1"' _ {}

failed=0
for name in "${targets[@]}"; do
  if [ ! -f "$work/$name/result" ]; then
    echo "fuzz: $name FAILED: the check stopped early" >"$work/$name/result"
    touch "$work/$name/fail.log"
  fi
  cat "$work/$name/result"
  if [ -f "$work/$name/fail.log" ]; then failed=$((failed + 1)); fi
done
for name in "${targets[@]}"; do
  if [ -f "$work/$name/fail.log" ]; then
    echo "---- $name (folder $work/$name; reproduce: cd $work/$name && ./target <input>)"
    tail -n 40 "$work/$name/fail.log"
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "fuzz: $failed of ${#targets[@]} targets FAILED"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ok"
