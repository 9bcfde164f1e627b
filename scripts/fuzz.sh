#!/usr/bin/env bash
# Explores with fresh seeds: scripts/fuzz.sh SECONDS [TARGET]
# Builds the fuzz targets when needed (in the sanitizer build of ./test.sh: build/, or VM_BUILD_DIR),
# then runs every fuzz target, or the one named, for SECONDS with a fresh random seed, VM_JOBS
# targets at once (default: one per core). Each starts from its committed corpus and findings and
# from what earlier explorations kept (BUILD/fuzz-explore/TARGET/corpus); a run that finds a fault
# starts again until the time is up. Findings go to BUILD/fuzz-explore/TARGET/findings, outside the
# committed corpus. It prints, per target, the executions, the coverage and the findings, then every
# distinct finding with its report line and a reproduction command, and exits 1 when it found any.
# A mended finding's input joins the target's fuzz-findings folder, which the fuzz check replays.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
  echo "usage: $0 SECONDS [TARGET]" >&2
  exit 2
fi
seconds=$1
only=${2:-}
bash scripts/deps.sh
fuzz_root=$PWD
build=${VM_BUILD_DIR:-build}
jobs=${VM_JOBS:-$(nproc)}
source scripts/sanitize-build.sh
source scripts/fuzz-common.sh
if [ "${CXX:-}" != clang++ ]; then
  echo "fuzz: the fuzz targets need clang" >&2
  exit 1
fi
if ! grep -q '^VM_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  sanitize_configure "$build"
fi
cmake --build "$build" -j"$jobs" --target "${only:-fuzzers}"
build=$(cd "$build" && pwd)

mapfile -t targets < <(fuzz_targets "$build")
if [ -n "$only" ]; then
  if ! printf '%s\n' "${targets[@]}" | grep -qx "$only"; then
    echo "fuzz: no fuzz target $only in $build" >&2
    exit 2
  fi
  targets=("$only")
fi
out=$build/fuzz-explore

explore_one() {
  local name=$1 dir=$out/$1 deadline left round=0 execs=0 rc n inputs=() seeds=() artifact
  mkdir -p "$dir/corpus"
  rm -rf "$dir/findings" "$dir/logs"
  mkdir -p "$dir/findings" "$dir/logs"
  cd "$dir"
  ln -sfn "$build/fuzz/$name" target
  ln -sfn "$fuzz_root/scripts/lsan.supp" lsan.supp
  # The committed folders are read through -seed_inputs only: nothing is written into them.
  mapfile -t inputs < <(for d in "$(fuzz_field "$build" "$name" corpus)" "$(fuzz_field "$build" "$name" findings)"; do
    if [ -n "$d" ] && [ -d "$d" ]; then find "$d" -type f; fi
  done | LC_ALL=C sort)
  if [ ${#inputs[@]} -gt 0 ]; then
    # One line of names joined by commas, without a line end (libFuzzer would take it as a name).
    (IFS=,; printf '%s' "${inputs[*]}") >seeds.txt
    seeds=(-seed_inputs=@seeds.txt)
  fi
  deadline=$(($(date +%s) + seconds))
  while left=$((deadline - $(date +%s))); [ "$left" -gt 0 ]; do
    round=$((round + 1))
    rc=0
    env "${fuzz_sanitizer_env[@]}" ./target -max_total_time="$left" -rss_limit_mb=2048 -timeout=60 \
      -artifact_prefix=findings/ -print_final_stats=1 "${seeds[@]}" corpus >"logs/run-$round.log" 2>&1 || rc=$?
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "logs/run-$round.log" | tail -n 1)
    execs=$((execs + ${n:-0}))
    [ "$rc" -eq 0 ] && break
    artifact=$(sed -n 's/.*Test unit written to \(findings\/[^ ]*\).*/\1/p' "logs/run-$round.log" | tail -n 1)
    if [ -z "$artifact" ]; then
      # A failure without an input (start-up, or a leak at exit): report it and stop this target.
      cp "logs/run-$round.log" "findings/failure-$round.log"
      break
    fi
    cp "logs/run-$round.log" "$artifact.log"
    # A committed input that fails again would fail every start: one report is enough.
    grep -q 'INITED' "logs/run-$round.log" || break
  done
  local last cov=0 ft=0
  last=$(cat logs/run-*.log | grep -E '^#[0-9]+.* cov: [0-9]+ ft: [0-9]+' | tail -n 1 || true)
  if [ -n "$last" ]; then
    cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$last")
    ft=$(sed -E 's/.* ft: ([0-9]+) .*/\1/' <<<"$last")
  fi
  local found
  found=$(find findings -name '*.log' | wc -l)
  printf '%-26s %12s %7s %9s %7s %8s %7s\n' "$name" "$execs" "$cov" "$ft" "$(find corpus -type f | wc -l)" \
    "$found" "$round" >summary
}
export -f explore_one
export out build seconds fuzz_root

echo "fuzz: ${#targets[@]} target(s), $seconds s each, $jobs at once; findings in $out/TARGET/findings"
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'source "$fuzz_root/scripts/fuzz-common.sh"; explore_one "$1"' _ {}

printf '%-26s %12s %7s %9s %7s %8s %7s\n' target executions cov features corpus findings starts
total=0
for name in "${targets[@]}"; do
  cat "$out/$name/summary"
  for log in "$out/$name"/findings/*.log; do
    [ -e "$log" ] || continue
    total=$((total + 1))
    printf '%s\t%s\t%s\n' "$name" "$(fuzz_summary "$log") [$(fuzz_first_frame "$log")]" "$log"
  done >>"$out/findings.tsv.$$"
done
if [ "$total" -eq 0 ]; then
  rm -f "$out/findings.tsv.$$"
  echo "fuzz: no findings"
  exit 0
fi
# One entry per target and fault, with the smallest input that shows it.
echo "fuzz: $total findings:"
sort -t$'\t' -k1,2 -u "$out/findings.tsv.$$" | while IFS=$'\t' read -r name what log; do
  best="" size=""
  while IFS=$'\t' read -r n w l; do
    [ "$n" = "$name" ] && [ "$w" = "$what" ] || continue
    input=${l%.log}
    [ -f "$input" ] || input=""
    s=$([ -n "$input" ] && stat -c %s "$input" || echo 0)
    if [ -z "$size" ] || [ "$s" -lt "$size" ]; then best=$input size=$s; fi
  done <"$out/findings.tsv.$$"
  count=$(awk -F'\t' -v n="$name" -v w="$what" '$1 == n && $2 == w' "$out/findings.tsv.$$" | wc -l)
  echo "  $name: $what ($count inputs)"
  if [ -n "$best" ]; then
    if [ "$size" -le 150 ]; then
      echo "    input (base64): $(base64 -w0 "$best")"
    else
      echo "    input:          $size bytes"
    fi
    echo "    reproduce:      LSAN_OPTIONS=suppressions=scripts/lsan.supp $build/fuzz/$name $best"
    echo "    once mended:    cp $best $(fuzz_field "$build" "$name" findings)/NAME"
  else
    echo "    report:         $log"
  fi
done
rm -f "$out/findings.tsv.$$"
exit 1
