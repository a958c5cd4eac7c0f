#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its seed corpus:
# run-fuzz.sh <build dir> <seconds per target>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; seconds="$2"
count=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  echo "-- $name (${seconds}s)"
  # New inputs go to a scratch directory so the shipped seeds stay as they are.
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" "$seeds" 2>"$work.log" \
    || { tail -n 60 "$work.log"; rm -rf "$work" "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
  count=$((count + 1))
done
echo "$count fuzz targets ran"
