#!/usr/bin/env bash
# packaging/linux/skarnel-render.1 is help2man's page for the renderer: it must say what
# the built renderer's --help and --version say (the date line aside).
#   check-manual-page.sh RENDERER PAGE
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-manual-page.sh RENDERER PAGE" >&2; exit 2; }
renderer=$1
page=$2
made=$(mktemp)
trap 'rm -f "$made"' EXIT
help2man --no-info --no-discard-stderr --name="run audio files through the Tavernik Skarnel effect" \
    "$renderer" -o "$made"
if ! diff -u <(grep -v '^\.TH ' "$page") <(grep -v '^\.TH ' "$made") >&2; then
    echo "$page differs from help2man's page for $renderer (above); remake it with:" >&2
    echo "  help2man --no-info --no-discard-stderr --name=\"run audio files through the Tavernik Skarnel effect\" build/tools/skarnel-render -o packaging/linux/skarnel-render.1" >&2
    exit 1
fi
