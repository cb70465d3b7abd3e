#!/usr/bin/env bash
# Builds everything and runs every test through CTest, in the workflow presets of
# CMakePresets.json:
#   1. release: unit, renderer, stress, VST3 and LV2 host tests;
#   2. arm64:   the same build for 64-bit ARM Linux, cross-compiled, and its DSP, state,
#               plug-in, renderer and host tests (golden renders included) run under
#               qemu-aarch64. Left to the native stage: the exhaustive tanh check, the
#               silence-shortcut comparisons and the renderer's long-file test (each many
#               minutes under emulation), the audio-thread watches (qemu-user cannot
#               install the seccomp filter they trap system calls with), and the
#               Standalone on JACK (the JACK server is this machine's own, not arm64);
#   3. asan:    AddressSanitizer + UndefinedBehaviorSanitizer (clang), the same suite with
#               the VST3 bundle built the same way; then fuzz: the state fuzzer, bounded,
#               in the same build tree;
#   4. tsan:    ThreadSanitizer (clang), the stress test.
# Each stage is one workflow preset (configure, build, test) a developer can repeat, e.g.
#   CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) xvfb-run -a cmake --workflow --preset asan
# (a workflow's build step takes its parallelism from that variable; without it, Make
# builds one file at a time). GUI and hosting tests run under a virtual X display, so no
# screen is needed; the configure and build steps run under it too, which does no harm.
# SKARNEL_QUICK=1 runs only the first stage; SKARNEL_ARM64=0 leaves out the arm64 stage
# (and the cross toolchain it installs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The virtual X server is told not to reset when its last client leaves: tests start and
# end programs all the time, and one that connected while the server reset would fail.
stage() {
    local workflow=$1 started=$SECONDS
    echo "== $workflow"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" cmake --workflow --preset "$workflow"
    echo "== $workflow: $((SECONDS - started)) s"
}

stage release
[ "${SKARNEL_QUICK:-0}" = 1 ] && exit 0
if [ "${SKARNEL_ARM64:-1}" = 1 ]; then
    started=$SECONDS
    bash scripts/setup.sh --arm64
    echo "== arm64 packages: $((SECONDS - started)) s"
    stage arm64
fi
stage asan
stage fuzz
stage tsan
