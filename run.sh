#!/usr/bin/env bash
# Installs what is missing, builds, and runs Velmira:
#   ./run.sh                   starts the editor when there is a display, else renders the demo
#   ./run.sh --batch [PROJECT] renders PROJECT's current timeline without windows (without
#                              PROJECT the demo project, written into build-run/demo)
# The build is a Release build with the default compiler (CC/CXX choose another) in build-run
# (VM_BUILD_DIR chooses another folder); tests are not built.
set -euo pipefail

usage() {
  echo "usage: $0 [--batch [PROJECT.vmpf]]" >&2
  exit 2
}

batch=0
project=""
case "${1:-}" in
  --batch)
    batch=1
    project=${2:-}
    [ $# -le 2 ] || usage
    ;;
  "") ;;
  *) usage ;;
esac
if [ "$batch" = 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  batch=1
fi
# A project named on the command line is found from the caller's folder, and checked before the
# build so that a wrong name fails at once.
if [ -n "$project" ]; then
  if [ ! -f "$project" ]; then
    echo "run.sh: project file not found: $project" >&2
    exit 2
  fi
  project=$(realpath "$project")
fi

cd "$(dirname "$0")"
bash scripts/deps.sh
bash scripts/disk-check.sh 1000

build=${VM_BUILD_DIR:-build-run}
jobs=${VM_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs"

editor="$build/bin/vmedit"
if [ "$batch" = 0 ]; then
  exec "$editor"
fi

# Batch mode: the given project, or the demo written into the build tree.
output=""
if [ -z "$project" ]; then
  demo="$(realpath "$build")/demo"
  mkdir -p "$demo"
  project="$demo/demo.vmpf"
  output="$demo/demo.avi"
  rm -f "$output"
  "$build/bin/vm_make_demo" "$project" "$demo/demo" >/dev/null
fi
status=0
"$editor" -platform offscreen /R "$project" || status=$?
[ -n "$output" ] && echo "Output: $output"
case $status in
  0) echo "Result: render completed" ;;
  1) echo "Result: render failed (see ~/vmedit.log)" ;;
  *) echo "Result: usage error ($status)" ;;
esac
exit $status
