#!/usr/bin/env bash
# The benchmark programs refuse what they cannot use, with a message and a non-zero exit,
# instead of starting a long run with nonsense (or with nothing selected).
#   check_bench_arguments.sh SKARNEL_COMPARE SKARNEL_BENCH
set -uo pipefail
compare=$1
bench=$2
status=0

expect_refusal() { # expect_refusal MESSAGE COMMAND...
    local message=$1; shift
    local output code
    output=$("$@" 2>&1); code=$?
    if [ "$code" -eq 0 ] || ! grep -qF -- "$message" <<<"$output"; then
        echo "FAIL: $* gave exit $code and: $(head -2 <<<"$output")"
        status=1
    fi
}
for bad in -1 nan inf abc 0; do
    expect_refusal "is not a number from 0.1 to 600" "$compare" "$bad"
done
expect_refusal "is not a whole number from 1 to 100" "$compare" 0.5 extra
expect_refusal "is not a whole number from 1 to 100" "$compare" 0.2 -3
expect_refusal "too many arguments" "$compare" 1 1 1 1
expect_refusal "unrecognized command-line flag" "$bench" --frobnicate
expect_refusal "no benchmark matches the filter" "$bench" --benchmark_filter=nothing_has_this_name

help=$("$compare" --help) || { echo "FAIL: --help exits non-zero"; status=1; }
grep -q "usage: skarnel-compare" <<<"$help" || { echo "FAIL: --help prints no usage"; status=1; }

# The real-time factor is a plain number, without a "/s" unit.
line=$("$bench" --benchmark_filter='processChain/rate:48000/channels:2/block:512/config:0$' --benchmark_min_time=0.01 2>/dev/null | grep x_realtime)
if ! grep -Eq 'x_realtime=[0-9.]+([^/0-9.]|$)' <<<"$line"; then
    echo "FAIL: the real-time factor reads: $line"
    status=1
fi
[ $status -eq 0 ] && echo "benchmark argument checks passed"
exit $status
