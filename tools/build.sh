#!/usr/bin/env bash
# Configures and builds one build directory: build.sh <dir> [cmake options...] [-- targets...]
# Without targets, everything is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
options=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ "$#" -gt 0 ] && shift
targets=()
for target in "$@"; do targets+=(--target "$target"); done
jobs="$(nproc)"
# A build tree made in another place (the clone was moved or copied) keeps
# that place in its cache, which CMake refuses: it is configured afresh here,
# and the links it makes are relative, so they follow the clone.
cache="$root/$dir/CMakeCache.txt"
if [ -f "$cache" ]; then
  made_in="$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")"
  if [ -n "$made_in" ] && [ "$(realpath -m "$made_in")" != "$(realpath -m "$root/$dir")" ]; then
    echo "The build tree $dir was configured in $made_in: configuring it again here."
    rm -rf "$cache" "$root/$dir/CMakeFiles"
  fi
fi
cmake -S "$root" -B "$root/$dir" -G Ninja "${options[@]+"${options[@]}"}" >/dev/null
cmake --build "$root/$dir" -j "$jobs" "${targets[@]+"${targets[@]}"}"
