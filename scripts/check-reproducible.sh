#!/usr/bin/env bash
# Builds every release artefact of the current commit twice and compares the two sets
# byte for byte:
#   check-reproducible.sh [WORKDIR]     (default: a new temporary folder)
# Each build runs scripts/package.sh in a fresh clone of its own, the second in a folder of
# another name and length and some minutes after the first, both without the compiler
# cache (so that no object is shared between them). Where a file differs, diffoscope
# (Debian's) writes what differs to WORKDIR/diffoscope-<file>.txt. A developer's check,
# not CI's: it builds everything twice (some 25 minutes on 15 cores).
# Exit status: 0 identical, 1 something differs, 2 a build failed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$(mktemp -d /tmp/skarnel-reproducible.XXXXXX)}")
commit=$(git -C "$source_dir" rev-parse HEAD)
mkdir -p "$work"

command -v diffoscope >/dev/null || { echo "check-reproducible: diffoscope is not installed (apt-get install diffoscope)" >&2; exit 2; }

build_in() { # <clone folder> <output folder>
    local clone=$1 output=$2
    rm -rf "$clone"
    git clone -q --no-local "$source_dir" "$clone"
    git -C "$clone" checkout -q "$commit"
    echo "check-reproducible: building in $clone ($(date -u +%T))"
    if ! CCACHE_DISABLE=1 bash "$clone/scripts/package.sh" "$output" > "$output.log" 2>&1; then
        echo "check-reproducible: the build in $clone failed; see $output.log" >&2
        exit 2
    fi
}

build_in "$work/first/skarnel" "$work/first-artefacts"
build_in "$work/second-build-folder/another-clone" "$work/second-artefacts"

status=0
while read -r name; do
    if cmp -s "$work/first-artefacts/$name" "$work/second-artefacts/$name"; then
        echo "  identical  $name"
    else
        status=1
        report="$work/diffoscope-$name.txt"
        diffoscope --text "$report" "$work/first-artefacts/$name" "$work/second-artefacts/$name" >/dev/null 2>&1 || true
        echo "  DIFFERENT  $name (diffoscope: $report)"
    fi
done < <(cd "$work/first-artefacts" && ls)
if ! diff <(cd "$work/first-artefacts" && ls) <(cd "$work/second-artefacts" && ls) >/dev/null; then
    echo "check-reproducible: the two builds made different sets of files" >&2
    status=1
fi
[ "$status" = 0 ] && echo "check-reproducible: both builds of $commit gave the same bytes"
exit $status
