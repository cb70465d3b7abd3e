#!/usr/bin/env bash
# Same-run comparison of two builds of skarnel-bench, for a change that must not cost speed:
# the two run in alternating passes (so that a spell of load on a shared machine hits both)
# and, per benchmark, the best real-time factor of each counts.
#
#   bench/compare_builds.sh BEFORE_BENCH AFTER_BENCH [passes] [benchmark filter]
#
# Prints a Markdown table: each benchmark, both factors and after / before.
set -euo pipefail
before=$1
after=$2
passes=${3:-6}
filter=${4:-'processChain/rate:48000/channels:[12]/block:(128|512)/|oversamplerRoundTrip/rate:48000/channels:2/block:512'}

for ((pass = 0; pass < passes; ++pass)); do
    for which in before after; do
        bench=$before
        [ "$which" = after ] && bench=$after
        "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null | sed "s/^/$which,/"
    done
done |
awk -F, '
    $2 == "name" { for (i = 1; i <= NF; ++i) if ($i == "\"x_realtime\"" || $i == "x_realtime") col = i; next }
    {
        name = $2; gsub (/"/, "", name)
        if (name ~ /_(mean|median|stddev|cv)$/ || col == 0) next
        key = $1 SUBSEP name; value = $col + 0
        if (! (key in best) || value > best[key]) best[key] = value
        if (! (name in seen)) { seen[name] = 1; order[++count] = name }
    }
    END {
        printf "| benchmark | before | after | after / before |\n|---|---:|---:|---:|\n"
        for (i = 1; i <= count; ++i)
        {
            b = best["before" SUBSEP order[i]]; a = best["after" SUBSEP order[i]]
            # Parenthesised: a bare ">" among the arguments of printf would redirect to a file.
            printf "| %s | %.0fx | %.0fx | %.3f |\n", order[i], b, a, (b > 0 ? a / b : 0)
        }
    }'
