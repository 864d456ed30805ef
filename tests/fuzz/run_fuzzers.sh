#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) with the preset fuzz, in build-fuzz, and runs
# each one for a bounded time, starting from a scratch copy of its seed
# corpus (tests/fuzz/corpus/<target>), so that the corpus in the repository
# stays as it is. A crash, a sanitizer report, a leak, a failed check or an
# input that hangs ends the script with status 1; the input is kept under
# build-fuzz/fuzz-run/<target>/findings/ and belongs, once understood, into
# the target's corpus as a regression case.
#
#   tests/fuzz/run_fuzzers.sh [seconds per target]
#
# The time per target is the argument, else $STOPPEL_FUZZ_SECONDS, else 30.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-${STOPPEL_FUZZ_SECONDS:-30}}
build=build-fuzz  # the binary directory of the preset fuzz

cmake --preset fuzz -DSTOPPEL_WERROR=ON
cmake --build --preset fuzz

failed=()
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  program="$build/fuzz/$target"
  run="$build/fuzz-run/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  cp "$corpus"* "$run/corpus/"
  echo "== $target: ${seconds}s from $(ls "$corpus" | wc -l) seed inputs"
  if [[ ! -x "$program" ]]; then
    echo "FAIL $target: no program $program"
    failed+=("$target")
    continue
  fi
  # -timeout: seconds one input may take before it counts as a hang.
  if "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$run/findings/" "$run/corpus" >"$run/log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$run/log" || true
  else
    echo "FAIL $target: libFuzzer reported a finding; its log ($run/log) ends:"
    tail -n 40 "$run/log"
    echo "Inputs kept in $run/findings:"
    ls -l "$run/findings"
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "Fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "Fuzzing found nothing."
