#!/usr/bin/env bash
# Runs skarnel-bench and prints its real-time factors as the Markdown tables of
# docs/PERFORMANCE.md. The whole suite runs several times over and, for each benchmark,
# the best run counts: on a shared or virtual machine other load only ever slows a run
# down, and such spells last seconds, so repeating the suite (rather than each benchmark
# back to back) gives every benchmark runs at different times.
#
#   bench/tables.sh [path/to/skarnel-bench] [passes] [min seconds per run]
set -euo pipefail

bench=${1:-build/tools/skarnel-bench}
passes=${2:-5}
min_time=${3:-0.3}

for ((pass = 0; pass < passes; ++pass)); do
    "$bench" --benchmark_filter=-secondsToRest --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null
done |
awk -F, '
    # Columns: name, iterations, real_time, cpu_time, time_unit, ..., label, ..., x_realtime
    $1 == "name" { for (i = 1; i <= NF; ++i) if ($i == "\"x_realtime\"" || $i == "x_realtime") col = i; next }
    {
        name = $1; gsub (/"/, "", name)
        if (name ~ /_(mean|median|stddev|cv)$/ || col == 0) next
        value = $col + 0
        if (! (name in best) || value > best[name]) best[name] = value
    }
    END {
        split ("driven,all off,distortion only,filter only,compressor only", configs, ",")
        split ("44100 48000 96000", rates, " ")
        split ("32 128 512 2048", blocks, " ")
        for (r = 1; r <= 3; ++r)
            for (ch = 2; ch >= 1; --ch)
            {
                printf "### %s kHz, %s\n\n", rates[r] / 1000, ch == 2 ? "stereo" : "mono"
                printf "| block | driven | all off | distortion only | filter only | compressor only | oversampler floor |\n"
                printf "|---:|---:|---:|---:|---:|---:|---:|\n"
                for (b = 1; b <= 4; ++b)
                {
                    printf "| %s |", blocks[b]
                    for (c = 0; c < 5; ++c)
                        printf " %.0f |", best[sprintf ("processChain/rate:%s/channels:%d/block:%s/config:%d", rates[r], ch, blocks[b], c)]
                    printf " %.0f |\n", best[sprintf ("oversamplerRoundTrip/rate:%s/channels:%d/block:%s", rates[r], ch, blocks[b])]
                }
                printf "\n"
            }
        chain = best["processChain/rate:48000/channels:2/block:512/config:0"]
        floor = best["oversamplerRoundTrip/rate:48000/channels:2/block:512"]
        printf "Driven chain, stereo 48 kHz, 512: %.0fx; floor %.0fx; chain costs %.2f times the floor\n", chain, floor, floor / chain
        printf "Denormals: steady signal %.0fx, silence after a loud passage (full chain) %.0fx\n", best["decayIntoSilence/0"], best["decayIntoSilence/1"]
        printf "\n### Cost against the driven chain, stereo 48 kHz, 512\n\n| configuration | real-time factor | cost / driven |\n|---|---:|---:|\n"
        split ("driven (mix 1),all off,distortion only,filter only,compressor only,driven at mix 0.5", labels, ",")
        for (c = 0; c < 6; ++c)
        {
            x = best[sprintf ("processChain/rate:48000/channels:2/block:512/config:%d", c)]
            printf "| %s | %.0fx | %.3f |\n", labels[c + 1], x, chain / x
        }
        printf "| silence after a loud passage, full chain | %.0fx | %.3f |\n", best["decayIntoSilence/1"], chain / best["decayIntoSilence/1"]
        printf "| silence at rest | %.0fx | %.3f |\n", best["decayIntoSilence/2"], chain / best["decayIntoSilence/2"]
    }'

# Deterministic, so one run: how long each preset takes to come to rest.
printf "\n### Seconds of silence before the chain rests, after a loud passage\n\n| preset | seconds |\n|---|---:|\n"
"$bench" --benchmark_filter=secondsToRest --benchmark_format=csv 2>/dev/null |
awk -F, '
    $1 == "name" { for (i = 1; i <= NF; ++i) { if ($i ~ /seconds_to_rest/) col = i; if ($i ~ /label/) lab = i }; next }
    col > 0 { label = $lab; gsub (/"/, "", label); printf "| %s | %s |\n", label, ($col < 0 ? "not within 120" : sprintf ("%.1f", $col)) }'
