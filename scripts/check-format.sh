#!/usr/bin/env bash
# Checks that the C++ lines a change adds or alters follow .clang-format. Only those lines:
# parts of the tree predate the check, and reformatting them would touch code others are
# working on. The change is everything since the merge base with main (or origin/main;
# SKARNEL_FORMAT_BASE names another base), committed or not. On main itself (CI's clone,
# where that base is the last commit) the change is what main gained in the last
# SKARNEL_FORMAT_WINDOW (default "4 hours ago": one working session's commits, which
# land together). Exits 1 with clang-format's diff where it would change a line;
# `git add` and `git clang-format-14 <base>` apply it.
set -euo pipefail
cd "$(dirname "$0")/.."

base=""
for base_ref in ${SKARNEL_FORMAT_BASE:-main origin/main}; do
    if base=$(git merge-base HEAD "$base_ref" 2>/dev/null); then break; fi
done
if [ -n "$base" ] && [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-list -1 --before="${SKARNEL_FORMAT_WINDOW:-4 hours ago}" HEAD)
fi
if [ -z "$base" ]; then
    echo "check-format: no merge base with ${SKARNEL_FORMAT_BASE:-main or origin/main}; set SKARNEL_FORMAT_BASE" >&2
    exit 1
fi

changes=$(git-clang-format-14 --binary clang-format-14 --diff --extensions c,cpp,h "$base" 2>&1)
case "$changes" in
    "no modified files to format" | "clang-format did not modify any files")
        echo "check-format: the C++ lines changed since $(git rev-parse --short "$base") follow .clang-format" ;;
    *)
        printf '%s\n' "$changes"
        echo "check-format: lines above do not follow .clang-format (git add, then git clang-format-14 $base, applies it)" >&2
        exit 1 ;;
esac
