#!/usr/bin/env bash
# Installs what is missing, builds, and runs Velmira:
#   ./run.sh                  starts the editor when there is a display
#   ./run.sh --batch PROJECT  renders PROJECT's current timeline without windows
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

build=${VM_BUILD_DIR:-build-run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

editor="$build/bin/vmedit"
project=""
if [ "${1:-}" = "--batch" ]; then
  project=${2:?"usage: ./run.sh [--batch PROJECT.vmpf]"}
fi

if [ ! -x "$editor" ]; then
  echo "The editor program is not built yet. What is built so far:"
  find "$build/bin" -maxdepth 2 -name '*.so' -printf '  %P\n' 2>/dev/null | sort
  echo "Run ./test.sh to build and test every part."
  exit 0
fi

if [ -n "$project" ]; then
  exec "$editor" /R "$project"
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$editor"
else
  echo "No display: give a project to render in batch mode: ./run.sh --batch PROJECT.vmpf"
  exit 2
fi
