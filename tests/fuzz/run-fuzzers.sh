#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS seconds (default 60), all at
# once, each from its seed corpus in tests/fuzz/corpus/<target>/. Inputs that the fuzzer
# finds go to a working corpus in the build directory, never into the repository; an input
# that crashes a target, or trips a sanitizer or a property check, is kept there as
# crash-<hash>. Prints the executions reached per target and fails when any target failed.
#
# QUIPDEX_FUZZ_BUILD names the build directory (default: build-fuzz, the preset's own).
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$source_dir"
build="${QUIPDEX_FUZZ_BUILD:-build-fuzz}"
targets=(command_line names numbers number_text line_reader)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j8 --target "${targets[@]/#/fuzz_}"

runs="$build/fuzz-runs"
rm -rf "$runs"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$runs/$target/corpus" "$runs/$target/artifacts"
  # Slow inputs (the line reader's repeated long lines) are picked less often, so that the
  # time goes into many cheap executions.
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -entropic_scale_per_exec_time=1 -artifact_prefix="$runs/$target/artifacts/" \
    "$runs/$target/corpus" "tests/fuzz/corpus/$target" >"$runs/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$target/log")"
  if ((status == 0)) && ! grep -q -e 'ERROR: ' -e 'runtime error' -e 'property failed' \
    "$runs/$target/log"; then
    printf '%-12s ok      %s executions in %s s\n' "$target" "${executions:-?}" "$seconds"
  else
    failed=1
    printf '%-12s FAILED  exit status %s after %s executions; log %s\n' "$target" "$status" \
      "${executions:-?}" "$runs/$target/log"
    grep -m 12 -e 'property failed' -e 'ERROR: ' -e 'runtime error' -e 'SUMMARY' -A 2 \
      "$runs/$target/log" || true
    ls "$runs/$target/artifacts" 2>/dev/null | sed 's/^/  kept input: /'
  fi
done
exit "$failed"
