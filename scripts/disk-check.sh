#!/usr/bin/env bash
# Warns when the disk under the build folder is short of what a build needs: a full disk
# shows up only as a linker crash deep in the build.
#   scripts/disk-check.sh MEGABYTES [FOLDER]
need_mb=$1
dir=${2:-.}
free_kb=$(df -Pk "$dir" 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ -n "$free_kb" ] && [ "$free_kb" -lt $((need_mb * 1024)) ]; then
  echo "warning: $((free_kb / 1024)) MB free on the disk of $(realpath "$dir"); this build needs about $need_mb MB" >&2
fi
exit 0
