#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its seed corpus,
# as many at once as there are processors:
# run-fuzz.sh <build dir> <seconds per target>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"; seconds="$2"
jobs="$(nproc)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

run_one() {
  local target="$1" name seeds work status=0
  name="$(basename "$target")"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  # Each run gets a scratch folder: new inputs go there, so the shipped seeds
  # stay as they are, and the targets' own files (such as the debug log) too.
  work="$(mktemp -d)"
  mkdir -p "$work/corpus"
  (cd "$work" && "$target" -max_total_time="$seconds" -print_final_stats=1 \
      "$work/corpus" "$seeds" >"$work/run.log" 2>&1) || status=$?
  {
    echo "-- $name (${seconds}s)"
    if [ "$status" -ne 0 ]; then
      tail -n 80 "$work/run.log"
    else
      grep -E "^stat::number_of_executed_units" "$work/run.log" || true
    fi
  } >"$logs/$name.log"
  rm -rf "$work"
  [ "$status" -eq 0 ] || touch "$logs/$name.failed"
}
export -f run_one
export root seconds logs

targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
cat "$logs"/*.log
if compgen -G "$logs/*.failed" >/dev/null; then
  echo "fuzz targets failed: $(cd "$logs" && ls *.failed | sed 's/\.failed$//' | tr '\n' ' ')"
  exit 1
fi
echo "${#targets[@]} fuzz targets ran"
