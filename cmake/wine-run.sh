#!/usr/bin/env bash
# Runs a Windows program of the MinGW build under Wine: CTest and GoogleTest's discovery
# start every test program through this (CMAKE_CROSSCOMPILING_EMULATOR). The Wine prefix
# is the build tree's own (<build>/wine, made on first use), found from the program's
# path, so nothing is written under $HOME. The exit code is the program's.
#   wine-run.sh <program.exe> [arguments...]
set -euo pipefail

program=$(realpath -m "$1")
build=${SKARNEL_WINE_BUILD_DIR:-}
if [ -z "$build" ]; then
    # The build tree is the closest folder above the program that holds CMakeCache.txt.
    build=$(dirname "$program")
    while [ "$build" != / ] && [ ! -e "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
    [ "$build" != / ] || { echo "wine-run.sh: $program is in no build tree" >&2; exit 2; }
fi

export WINEPREFIX=$build/wine
export WINEARCH=win64
# No Mono or Gecko installer prompts (nothing here uses .NET or a web view), no debug chatter.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG:--all}
readonly wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver

if [ ! -e "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$build"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/system.reg" ]; then
            "$wine" wineboot --init >/dev/null 2>&1 || true
            "$wineserver" -w
        fi
    ) 9>"$build/wine.lock"
fi

# One server for the whole test run, kept for a while after its last program ends: a
# program starts in a tenth of a second with a server running, in two seconds without.
# A new server's first program also starts Wine's own background programs (services,
# the desktop window), which would keep the caller's output open until the server ends,
# and CTest waits for a test's output to close; so they are started here, by a program
# of their own with no output. (The desktop binds to the X display it first sees: start
# the run under xvfb-run, and end it there with "wineserver -k", as scripts/test.sh does.)
if "$wineserver" -p30 </dev/null >/dev/null 2>&1; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi

shift
exec "$wine" "$program" "$@"
