#!/usr/bin/env bash
# Builds everything and runs every test through CTest, in the workflow presets of
# CMakePresets.json, after a check that the C++ lines changed since the merge base with main
# follow .clang-format (scripts/check-format.sh: seconds):
#   1. release: unit, renderer, stress, VST3 and LV2 host tests;
#   2. arm64:   the same build for 64-bit ARM Linux, cross-compiled, and its DSP, state,
#               plug-in, renderer and host tests (golden renders included) run under
#               qemu-aarch64. Left to the native stage: the MPFR proofs of the math
#               functions (not built there: the cross build has no MPFR), the
#               silence-shortcut comparisons and the renderer's long-file test (each many
#               minutes under emulation), the audio-thread watches (qemu-user cannot
#               install the seccomp filter they trap system calls with), the
#               Standalone on JACK (the JACK server is this machine's own, not arm64),
#               lv2apply and lv2bench (this machine's own programs, which cannot load an
#               arm64 plug-in) and the LV2 checker's test of itself (the Turtle is the
#               native build's, byte for byte);
#   3. asan:    AddressSanitizer + UndefinedBehaviorSanitizer (clang), the same suite with
#               the VST3 bundle built the same way; then fuzz: the state fuzzer, bounded,
#               in the same build tree;
#   4. tsan:    ThreadSanitizer (clang), the stress test;
#   5. windows: 64-bit Windows, cross-compiled with MinGW-w64 (VST3, Standalone and
#               skarnel-render; libpng, libjpeg, libsndfile with its codecs, libebur128 and
#               GoogleTest built from Debian's sources first), and its DSP, state,
#               plug-in, renderer and host tests run under Wine: the VST3 loaded through
#               JUCE's hosting and through the tests' own host, the editor, the
#               Standalone's settings, the golden renders (the renderer's too), and a
#               check that the three binaries import only Windows' own DLLs. Left out
#               there: the MPFR proofs of the math functions (not built: no MPFR in the
#               cross build) and
#               the audio-thread watches (no seccomp, no malloc interposition).
#               A test that fails there runs once more: Wine once failed to start a
#               test program at all (no output, in a fifth of a second) in a run where
#               the same test passed alone and in three repeats of the stage's tests.
#               Then the installer and the portable zip are made from that build and the
#               installer is checked under Wine: a silent install, the files and the
#               uninstall entry in place, the installed bundle loaded by the VST3 host
#               tests, the installed renderer's golden renders, a silent uninstall that
#               removes it all. Last, so that the other stages run whatever it gives.
# Each stage is one workflow preset (configure, build, test) a developer can repeat, e.g.
#   CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) xvfb-run -a cmake --workflow --preset asan
# (a workflow's build step takes its parallelism from that variable; without it, Make
# builds one file at a time). GUI and hosting tests run under a virtual X display, so no
# screen is needed; the configure and build steps run under it too, which does no harm.
# SKARNEL_QUICK=1 runs only the first stage (and its Debian packages); SKARNEL_ARM64=0
# leaves out the arm64 stage (and the cross toolchain it installs), SKARNEL_WINDOWS=0 the
# windows stage (and MinGW and Wine), SKARNEL_PACKAGES=0 the Debian packages (after the
# release stage: made from build/, checked with lintian, installed on this machine and
# removed again; after the arm64 stage: made from build-arm64/, checked with lintian and
# under qemu-aarch64).
# Every step prints its seconds, and the end prints the total against CI's limit. With
# SKARNEL_TIMES_FILE=<file>, each step's seconds and the total are also appended to that
# file, one tab-separated line each (the run's start, the step, the seconds), for
# docs/BUILD-TIMES.md.
set -euo pipefail
times_file=""
if [ -n "${SKARNEL_TIMES_FILE:-}" ]; then times_file=$(realpath -m "$SKARNEL_TIMES_FILE"); fi
cd "$(dirname "$0")/.."

# CI gives .ci/run (this script) 90 minutes; staying under 75 leaves room for a slower machine.
readonly ci_limit_minutes=90
readonly aim_minutes=75
readonly run_started_at=$(date -u +%Y-%m-%dT%H:%M:%SZ)

if [ -n "$times_file" ] && [ ! -s "$times_file" ]; then
    mkdir -p "$(dirname "$times_file")"
    printf 'started\tstep\tseconds\tcpu_seconds\n' > "$times_file"
fi

# CPU seconds used by everything this script has started and waited for: the children's
# user and system time of this shell (fields 16 and 17 of /proc/PID/stat, in clock ticks).
readonly clock_ticks=$(getconf CLK_TCK)
children_cpu_seconds() {
    awk -v ticks="$clock_ticks" '{ printf "%d\n", ($16 + $17) / ticks }' "/proc/$$/stat"
}
cpu_at_last_report=$(children_cpu_seconds)
readonly cpu_at_start=$cpu_at_last_report

# A step's CPU seconds, beside its wall-clock seconds, tell what it costs on a machine with
# fewer cores: a build that takes 300 s here with 2400 CPU-seconds needs some 1200 s on two.
report_time() {
    local step=$1 seconds=$2 cpu now
    now=$(children_cpu_seconds)
    if [ "$step" = total ]; then cpu=$((now - cpu_at_start)); else cpu=$((now - cpu_at_last_report)); fi
    cpu_at_last_report=$now
    echo "== $step: $seconds s (CPU $cpu s)"
    if [ -n "$times_file" ]; then
        printf '%s\t%s\t%d\t%d\n' "$run_started_at" "$step" "$seconds" "$cpu" >> "$times_file"
    fi
}

finish() {
    local total=$SECONDS
    report_time total "$total"
    echo "== $((total / 60)) min $((total % 60)) s of CI's $ci_limit_minutes min (aim: under $aim_minutes)"
    if [ "$total" -gt $((aim_minutes * 60)) ]; then
        echo "== over the $aim_minutes-minute aim: see docs/BUILD-TIMES.md" >&2
    fi
}

started=$SECONDS
bash scripts/setup.sh
report_time packages $((SECONDS - started))

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Tests run as many at once as there are cores: each waits for what it needs with a deadline
# rather than for a fixed time, so a busy machine gives the same verdicts
# (tests/run-under-load.sh), and the tests that share the display's pointer run alone.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# The virtual X server is told not to reset when its last client leaves: tests start and
# end programs all the time, and one that connected while the server reset would fail.
stage() {
    local workflow=$1 started=$SECONDS
    echo "== $workflow"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" cmake --workflow --preset "$workflow"
    report_time "$workflow" $((SECONDS - started))
}

# The Windows programs run under Wine (cmake/wine-run.sh starts them), whose server and
# desktop must live inside the virtual display: the stage ends the server there, before
# the display goes away, whether the workflow passed or not.
# The installer and the zip are then made from that build (scripts/package-windows.sh)
# and the installer is checked under Wine in a prefix of its own (install, the installed
# bundle hosted, the installed renderer's golden renders, uninstall).
windows_stage() {
    local started=$SECONDS
    echo "== windows"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
        status=0
        cmake --workflow --preset windows || status=$?
        if [ -d build-windows/wine ]; then WINEPREFIX=$PWD/build-windows/wine /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
        exit $status'
    report_time windows $((SECONDS - started))

    started=$SECONDS
    echo "== windows installer"
    local version
    version=$(sed -n "s/^CMAKE_PROJECT_VERSION:STATIC=//p" build-windows/CMakeCache.txt)
    bash scripts/package-windows.sh build-windows/packages --from-build build-windows
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash tests/windows/check_installer.sh \
        "build-windows/packages/Tavernik-Skarnel-$version-windows-x64-setup.exe" "$version" \
        build-windows/tests/host/skarnel_host_tests_artefacts/Release/skarnel_host_tests.exe
    report_time "windows installer" $((SECONDS - started))
}

# The Debian packages of a stage's tree, made without compiling again (into
# build-debs/ARCH), and their checks: lintian, the tree's flags, and on amd64 the install,
# the hosts' view, the installed renderer's golden renders and the removal; on arm64 the
# architecture and the packaged renderer's golden renders under qemu-aarch64.
debian_packages() {
    local arch=$1 tree=$2 started=$SECONDS
    echo "== debian packages ($arch)"
    rm -rf "build-debs/$arch"
    bash scripts/package-deb.sh "build-debs/$arch" --arch "$arch" --from-build "$tree" >/dev/null
    bash tests/packaging/check-debs.sh "build-debs/$arch" "$tree" "$arch"
    report_time "debian packages $arch" $((SECONDS - started))
}

# Every tree is compiled with the last commit's time as the compiler's __DATE__ and
# __TIME__ (the framework's Time::getCompilationDate), as the Debian packages are.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

started=$SECONDS
bash scripts/check-format.sh
report_time format $((SECONDS - started))
stage release
if [ "${SKARNEL_PACKAGES:-1}" = 1 ]; then debian_packages amd64 build; fi
if [ "${SKARNEL_QUICK:-0}" = 1 ]; then finish; exit 0; fi
if [ "${SKARNEL_ARM64:-1}" = 1 ]; then
    started=$SECONDS
    bash scripts/setup.sh --arm64
    report_time "arm64 packages" $((SECONDS - started))
    stage arm64
    if [ "${SKARNEL_PACKAGES:-1}" = 1 ]; then debian_packages arm64 build-arm64; fi
fi
stage asan
stage fuzz
stage tsan
if [ "${SKARNEL_WINDOWS:-1}" = 1 ]; then
    started=$SECONDS
    bash scripts/setup.sh --windows
    report_time "windows packages" $((SECONDS - started))
    # The Windows binaries carry the last commit's date (the framework's compilation date),
    # so that the release made from them is the same from every build of that commit.
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
    windows_stage
fi
finish
