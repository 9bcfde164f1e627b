#!/usr/bin/env bash
# Remakes the README's pictures of the editor, docs/*.png: vm_screenshots drives vmedit on the demo
# project in an X server of its own (the real-window rig, testing/xvfb) and writes them. It uses
# the sanitizer build of ./test.sh (build/, or VM_BUILD_DIR), configuring it when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitize-build.sh
build=${VM_BUILD_DIR:-build}
jobs=${VM_JOBS:-$(nproc)}
[ -f "$build/build.ninja" ] || sanitize_configure "$build"
cmake --build "$build" -j"$jobs" --target vm_screenshots
# The editor ends by a kill once the pictures are made: no leak check; the X keyboard library
# fails AddressSanitizer's strict string checks (see docs/testing.md).
export ASAN_OPTIONS="detect_leaks=0:strict_string_checks=0"
# Pictures of a failed step go to xvfb-shots/ in the program's folder (the build's).
mkdir -p docs "$build/screenshots"
shots="$PWD/docs" program="$PWD/$build/tests/vm_screenshots"
[ "${build#/}" != "$build" ] && program="$build/tests/vm_screenshots"
cd "$build/screenshots"
VMX_SCREEN=${VMX_SCREEN:-1280x800} VM_SHOTS_DIR="$shots" "$program"
