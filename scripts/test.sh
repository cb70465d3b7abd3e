#!/usr/bin/env bash
# Builds everything and runs every test through CTest, in the stages of CMakePresets.json:
#   1. release: unit, renderer, stress, VST3 and LV2 host tests;
#   2. asan:    AddressSanitizer + UndefinedBehaviorSanitizer (clang), the same suite with
#               the VST3 bundle built the same way; then fuzz: the state fuzzer, bounded;
#   3. tsan:    ThreadSanitizer (clang), the stress test.
# Each stage is one preset a developer can repeat, e.g.
#   cmake --preset asan && cmake --build --preset asan && xvfb-run -a ctest --preset asan
# GUI and hosting tests run under a virtual X display, so no screen is needed.
# SKARNEL_QUICK=1 runs only the first stage.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

stage() {
    local configure=$1 build=$2 test=$3
    echo "== $configure: build $build, test $test"
    cmake --preset "$configure"
    cmake --build --preset "$build" -j"$jobs"
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$test"
}

stage release release release
[ "${SKARNEL_QUICK:-0}" = 1 ] && exit 0
stage asan asan asan
xvfb-run -a ctest --preset fuzz
stage tsan tsan tsan
