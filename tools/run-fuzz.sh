#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its seed corpus:
# run-fuzz.sh <build dir> <seconds per target>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"; seconds="$2"
count=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  # Each run gets a scratch folder: new inputs go there, so the shipped seeds
  # stay as they are, and the targets' own files (such as the debug log) too.
  work="$(mktemp -d)"
  mkdir -p "$work/corpus"
  echo "-- $name (${seconds}s)"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -print_final_stats=1 \
          "$work/corpus" "$seeds" >"$work/run.log" 2>&1); then
    tail -n 80 "$work/run.log"
    rm -rf "$work"
    exit 1
  fi
  grep -E "^stat::number_of_executed_units" "$work/run.log" || true
  rm -rf "$work"
  count=$((count + 1))
done
echo "$count fuzz targets ran"
