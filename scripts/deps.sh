#!/usr/bin/env bash
# Installs what Velmira's build and tests need, only when it is missing.
set -euo pipefail

# The judges the tests use: ffmpeg and ffprobe (package ffmpeg), sox and numpy for WAV files; nm (binutils) for the export
# checks; clang with its sanitizer and fuzzer runtimes for the one sanitizer and fuzz build; Xvfb with
# the X client and XTest headers for the real-window tests (label xvfb); xdotool finds the editor's
# window when CI starts ./run.sh under Xvfb; dvdauthor judges the DVD navigation packs of the multiplexer;
# lld links the sanitizer test programs several times faster than the default linker; poppler-utils'
# pdftotext reads the manual's text back; locales holds the sources from which a test builds a language
# with a decimal comma.
packages=(
  g++ binutils cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-l10n-tools libfreetype-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libavfilter-dev
  xvfb libx11-dev libxtst-dev fonts-dejavu-core clang libclang-rt-14-dev python3 python3-numpy sox
  xdotool dvdauthor poppler-utils locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
