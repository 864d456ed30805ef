#!/usr/bin/env bash
# Installs what the tests need (tests/setup.sh: Debian packages, only those
# missing), builds the program and its tests, and runs the whole suite
# through CTest; then builds and runs the suite again under the sanitizers,
# and runs each fuzz target for a bounded time (STOPPEL_FUZZ_SECONDS,
# default 30, per target).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/setup.sh

step() { echo "== $* (at ${SECONDS}s)"; }

# STOPPEL_TESTS=ON: a configure that cannot build the tests fails here
# instead of leaving them out; STOPPEL_WERROR=ON: a warning fails the build.
# The tests run in parallel (the test presets; tests that must run alone
# say so). In CI (CI=true, which .ci/run sets) nothing may be skipped: the
# suites that need root or a tool fail where they would skip.
step "Build and test"
cmake --preset default -DSTOPPEL_TESTS=ON -DSTOPPEL_WERROR=ON
cmake --build --preset default
ctest --preset default

# The suite again, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize), all but what no sanitizer
# changes: the test preset leaves out the labels install (the installed
# tree, the package, the build without GoogleTest) and layering (the probe
# builds). It sets the sanitizers' options; among them one that keeps the
# allocator from reading the clock, which would deadlock a sanitized program
# started under faketime.
step "Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize -DSTOPPEL_TESTS=ON -DSTOPPEL_WERROR=ON
cmake --build --preset sanitize
ctest --preset sanitize

# Each fuzz target for a bounded time from its seed corpus; any finding fails.
step "Fuzz"
bash tests/fuzz/run_fuzzers.sh "${STOPPEL_FUZZ_SECONDS:-30}"
step "All passed"
