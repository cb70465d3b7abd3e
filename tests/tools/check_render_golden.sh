#!/usr/bin/env bash
# The renderer's golden renders: the demo phrase through every factory preset, in host
# blocks of 512 and of 97 frames, written as 32-bit float WAV, must give the files whose
# SHA-256 sums render-golden.sha256 records (made by the x86-64 Linux build). The same
# check runs the Linux, the Windows (under Wine) and the installed Windows renderer, so
# every platform writes the same bytes:
#   check_render_golden.sh [--runner PROGRAM] <skarnel-render>
# PROGRAM (e.g. cmake/wine-run.sh, or wine64) starts the renderer where it is not native.
set -euo pipefail

runner=()
if [ "${1:-}" = --runner ]; then runner=("$(realpath "$2")"); shift 2; fi
renderer=$(realpath "$1")
table=$(dirname "$(realpath "$0")")/render-golden.sha256
readonly block_sizes=(512 97)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Relative folder names: the same on Linux and, under Wine, on drive Z:.
for block in "${block_sizes[@]}"; do
    "${runner[@]}" "$renderer" --demo --all-presets "$block" --block "$block" >/dev/null 2>renderer.log \
        || { cat renderer.log >&2; echo "the renderer failed for blocks of $block" >&2; exit 1; }
done
rendered=$(find "${block_sizes[@]}" -type f | wc -l)
expected=$(wc -l < "$table")
[ "$rendered" -eq "$expected" ] || { echo "rendered $rendered files, the table has $expected" >&2; exit 1; }
sha256sum --quiet --strict -c "$table"
echo "golden renders: $rendered files with the recorded bytes"
