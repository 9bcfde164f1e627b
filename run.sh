#!/usr/bin/env bash
# Installs what is missing, builds, and runs Velmira:
#   ./run.sh                  starts the editor when there is a display
#   ./run.sh --batch [PROJECT] renders PROJECT's current timeline without windows (without
#                             PROJECT, or without a display, the demo project into build-run/demo)
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

build=${VM_BUILD_DIR:-build-run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

editor="$build/bin/vmedit"
batch=0
project=""
if [ "${1:-}" = "--batch" ]; then
  batch=1
  project=${2:-}
elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  batch=1
fi

if [ ! -x "$editor" ]; then
  echo "The editor program is not built yet. What is built so far:"
  find "$build/bin" -maxdepth 2 -name '*.so' -printf '  %P\n' 2>/dev/null | sort
  echo "Run ./test.sh to build and test every part."
  exit 0
fi

if [ "$batch" = 0 ]; then
  exec "$editor"
fi

# Batch mode: the given project, or the demo written into the build tree.
if [ -z "$project" ]; then
  demo="$build/demo"
  mkdir -p "$demo"
  project="$demo/demo.vmpf"
  "$build/bin/vm_make_demo" "$project" "$demo/demo" >/dev/null
  output="$demo/demo.avi"
  rm -f "$output"
fi
status=0
"$editor" -platform offscreen /R "$project" || status=$?
[ -n "${output:-}" ] && echo "Output: $output"
case $status in
  0) echo "Result: render completed" ;;
  1) echo "Result: render failed (see ~/vmedit.log)" ;;
  *) echo "Result: usage error ($status)" ;;
esac
exit $status
