#!/usr/bin/env bash
# Builds everything and runs every test through CTest, three times over:
#   1. the Release build: unit, renderer, stress, VST3 and LV2 host tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build (clang): the same suite with
#      the VST3 bundle built the same way, plus the state fuzzer for a bounded time;
#   3. a ThreadSanitizer build (clang): the stress test.
# GUI and hosting tests run under a virtual X display, so no screen is needed.
# SKARNEL_QUICK=1 runs only the first stage.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
suppressions="$PWD/tests/sanitizers"

run_ctest() {
    local dir=$1; shift
    (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 900 "$@")
}

echo "== Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
run_ctest build

[ "${SKARNEL_QUICK:-0}" = 1 ] && exit 0

# Optimised lightly: the sanitizers need no speed, and -O1 builds JUCE much faster.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Release
                 "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG"
                 -DSKARNEL_BUILD_BENCHMARK=OFF)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-asan "${sanitizer_flags[@]}" \
    -DSKARNEL_SANITIZE=address -DSKARNEL_FORMATS=VST3 -DSKARNEL_FUZZ=ON -DSKARNEL_FUZZ_SECONDS=60
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_ctest build-asan

echo "== ThreadSanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-tsan "${sanitizer_flags[@]}" \
    -DSKARNEL_SANITIZE=thread -DSKARNEL_FORMATS=VST3 -DSKARNEL_BUILD_TOOLS=OFF
cmake --build build-tsan -j"$jobs" --target skarnel_stress_tests
TSAN_OPTIONS="suppressions=$suppressions/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    run_ctest build-tsan -L stress
