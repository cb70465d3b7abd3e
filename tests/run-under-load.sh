#!/usr/bin/env bash
# Runs the whole test suite of a built tree several times while every core is kept busy
# by other work, with twice as many tests at once as there are cores, and reports every
# test whose verdict changed: a suite must give the same answer on a packager's or a
# shared CI runner's loaded machine as on an idle one.
#
#   tests/run-under-load.sh [BUILD_DIR] [REPETITIONS]      (defaults: build, 3)
#
# The first run is on the idle machine; the others run beside one busy process per core
# (Debian's stress-ng where it is installed, plain shell loops otherwise). Not part of the
# normal test command: it takes several times as long as the suite.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)" || exit 2
repetitions=${2:-3}
cores=$(nproc)
jobs=$((2 * cores))
work="$(mktemp -d)"
load_pids=()

stop_load() {
    for pid in "${load_pids[@]}"; do kill "$pid" 2> /dev/null; done
    wait "${load_pids[@]}" 2> /dev/null
    load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT

start_load() {
    if command -v stress-ng > /dev/null; then
        stress-ng --cpu "$cores" --quiet > /dev/null 2>&1 &
        load_pids+=($!)
    else
        for _ in $(seq "$cores"); do
            sh -c 'while :; do :; done' &
            load_pids+=($!)
        done
    fi
}

# run NAME: one pass of the suite; writes "test verdict" lines to $work/NAME.
run() {
    local name=$1
    echo "== $name: ctest -j$jobs"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" -j"$jobs" --timeout 900 \
        > "$work/$name.log" 2>&1
    # Lines like "12/106 Test  #7: Suite.Name ......   Passed    0.52 sec" or "***Failed".
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.*[* ]*([A-Za-z]+).*/\1 \2/p' "$work/$name.log" \
        | sort > "$work/$name"
    echo "   $(grep -c ' Passed$' "$work/$name") passed, $(grep -vc ' Passed$' "$work/$name") not passed"
}

run idle
for i in $(seq "$repetitions"); do
    start_load
    run "loaded-$i"
    stop_load
done

changed=0
for i in $(seq "$repetitions"); do
    if ! diff -q "$work/idle" "$work/loaded-$i" > /dev/null; then
        changed=1
        echo "Verdicts that changed in loaded run $i (idle < > loaded):"
        diff "$work/idle" "$work/loaded-$i" | grep '^[<>]'
    fi
done
if [ "$(wc -l < "$work/idle")" -eq 0 ]; then
    echo "no test ran: is $build built?"
    exit 2
fi
if [ "$changed" = 0 ]; then
    echo "No test changed its verdict: $(wc -l < "$work/idle") tests, 1 idle and $repetitions loaded runs."
fi
exit $changed
