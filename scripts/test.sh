#!/usr/bin/env bash
# Builds everything and runs every test through CTest, in the stages of CMakePresets.json:
#   1. release: unit, renderer, stress, VST3 and LV2 host tests;
#   2. arm64:   the same build for 64-bit ARM Linux, cross-compiled, and its DSP, state,
#               plug-in, renderer and host tests (golden renders included) run under
#               qemu-aarch64. Left to the native stage: the exhaustive tanh check, the
#               silence-shortcut comparisons and the renderer's long-file test (each many
#               minutes under emulation), the audio-thread watches (qemu-user cannot
#               install the seccomp filter they trap system calls with), and the
#               Standalone on JACK (the JACK server is this machine's own, not arm64);
#   3. asan:    AddressSanitizer + UndefinedBehaviorSanitizer (clang), the same suite with
#               the VST3 bundle built the same way; then fuzz: the state fuzzer, bounded;
#   4. tsan:    ThreadSanitizer (clang), the stress test.
# Each stage is one preset a developer can repeat, e.g.
#   cmake --preset asan && cmake --build --preset asan && xvfb-run -a ctest --preset asan
# GUI and hosting tests run under a virtual X display, so no screen is needed.
# SKARNEL_QUICK=1 runs only the first stage; SKARNEL_ARM64=0 leaves out the arm64 stage
# (and the cross toolchain it installs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

# The virtual X server is told not to reset when its last client leaves: tests start and
# end programs all the time, and one that connected while the server reset would fail.
stage() {
    local configure=$1 build=$2 test=$3 started=$SECONDS
    echo "== $configure: build $build, test $test"
    cmake --preset "$configure"
    cmake --build --preset "$build" -j"$jobs"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --preset "$test"
    echo "== $configure: $((SECONDS - started)) s"
}

stage release release release
[ "${SKARNEL_QUICK:-0}" = 1 ] && exit 0
if [ "${SKARNEL_ARM64:-1}" = 1 ]; then
    started=$SECONDS
    bash scripts/setup.sh --arm64
    echo "== arm64 packages: $((SECONDS - started)) s"
    stage arm64 arm64 arm64
fi
stage asan asan asan
xvfb-run -a ctest --preset fuzz
stage tsan tsan tsan
