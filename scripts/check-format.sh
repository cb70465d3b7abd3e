#!/usr/bin/env bash
# Checks that the C++ lines a change adds or alters follow .clang-format. Only those lines:
# parts of the tree predate the check, and reformatting them would touch code others are
# working on. The change is everything since the merge base with main (or origin/main;
# SKARNEL_FORMAT_BASE names another base), committed or not. On main itself (CI's clone,
# where that base is the last commit) the change is what main gained in the last
# SKARNEL_FORMAT_WINDOW (default "4 hours ago": one working session's commits, which
# land together). A file moved or renamed counts with the lines the move changed only (git
# diff follows renames; git-clang-format's diff does not). Exits 1 with clang-format's
# diff where it would change a line; the command it prints applies it.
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

changed_lines() { git diff -M -U0 --no-color "$base" -- '*.c' '*.cpp' '*.h'; }
changes=$(changed_lines | clang-format-diff-14 -p1 -binary clang-format-14)
if [ -z "$changes" ]; then
    echo "check-format: the C++ lines changed since $(git rev-parse --short "$base") follow .clang-format"
else
    printf '%s\n' "$changes"
    echo "check-format: lines above do not follow .clang-format (git diff -M -U0 $base -- '*.c' '*.cpp' '*.h' | clang-format-diff-14 -p1 -i applies it)" >&2
    exit 1
fi
