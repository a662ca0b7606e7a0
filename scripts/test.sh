#!/usr/bin/env bash
# Installs everything, builds, and runs the whole test suite.
#   scripts/test.sh               default build + Windows cross build + all tests,
#                                 then each libFuzzer target for a bounded time
#                                 (CORVANE_FUZZ_SECONDS, default 10)
#   scripts/test.sh --sanitizers  also builds and runs the tests under asan and tsan
#   CORVANE_TEST_LABEL=unit scripts/test.sh   runs only tests with that CTest label
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"

sanitizers=0
[ "${1:-}" = "--sanitizers" ] && sanitizers=1

install_and_build

step "cross-compiling the Windows native components (preset mingw)"
cmake --preset mingw
cmake --build --preset mingw

label_args=()
[ -n "${CORVANE_TEST_LABEL:-}" ] && label_args=(-L "$CORVANE_TEST_LABEL")

status=0
step "running tests (preset default)"
ctest --preset default "${label_args[@]}" || status=1

if [ -z "${CORVANE_TEST_LABEL:-}" ] || [ "$CORVANE_TEST_LABEL" = fuzz ]; then
  step "fuzzing (preset fuzz, libFuzzer, ${CORVANE_FUZZ_SECONDS:-10} s per target)"
  bash scripts/fuzz.sh "${CORVANE_FUZZ_SECONDS:-10}" || status=1
fi

if [ "$sanitizers" = 1 ]; then
  for preset in asan tsan; do
    step "building and running tests (preset $preset)"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" "${label_args[@]}" || status=1
  done
fi

if [ "$status" = 0 ]; then step "all tests passed"; else step "TESTS FAILED"; fi
exit "$status"
