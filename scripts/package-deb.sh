#!/usr/bin/env bash
# Makes the Debian packages (tavernik-skarnel-vst3, -lv2, -standalone, -tools) into OUTDIR
# with Debian's own packaging (debian/, dpkg-buildpackage), and prints their paths.
#   package-deb.sh OUTDIR [--arch amd64|arm64] [--from-build DIR]
# --from-build DIR packages DIR, a tree the release preset (amd64) or the arm64 preset has
# built, without compiling; without it a tree is configured and built for the packages.
# The arm64 packages are cross-built here (setup.sh --arm64 installs the cross compiler).
# dpkg-buildpackage runs on a copy of the source in a temporary folder, so nothing is
# written beside this checkout; its output goes to a log shown only when it fails.
# Exit status: 0 made, 1 the build failed, 2 bad command line.
set -euo pipefail

usage() { echo "usage: package-deb.sh OUTDIR [--arch amd64|arm64] [--from-build DIR]" >&2; exit 2; }

outdir=""
arch=$(dpkg --print-architecture)
from_build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) [ $# -ge 2 ] || usage; arch=$2; shift 2 ;;
        --from-build) [ $# -ge 2 ] || usage; from_build=$2; shift 2 ;;
        -*) usage ;;
        *) [ -z "$outdir" ] || usage; outdir=$1; shift ;;
    esac
done
[ -n "$outdir" ] || usage
case "$arch" in amd64|arm64) ;; *) usage ;; esac
if [ -n "$from_build" ]; then
    [ -f "$from_build/CMakeCache.txt" ] || { echo "package-deb.sh: $from_build is not a configured build tree" >&2; exit 2; }
    from_build=$(cd "$from_build" && pwd)
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The source as committed and as changed, but not its build trees: git's list of the files
# it tracks or would track, or, outside a checkout, everything but build folders.
mkdir "$work/tavernik-skarnel"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$work/tavernik-skarnel" -xf -
    # The packages' dates (file times, the compiler's __DATE__) are the last commit's.
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
else
    (cd "$source_dir" && tar --exclude='./build*' --exclude='./obj-*' -cf - .) | tar -C "$work/tavernik-skarnel" -xf -
fi
# Every file of the copy dated SOURCE_DATE_EPOCH (the last commit's time, or else
# debian/changelog's): the packages' file times are clamped to it, but a file older than it
# (a checkout's file untouched since before the commit) would keep its own.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(cd "$work/tavernik-skarnel" && dpkg-parsechangelog -S Timestamp)}
find "$work/tavernik-skarnel" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

options=(-b -us -uc)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    # The build dependencies are the native build's: juce-modules-source (Multi-Arch: same,
    # architecture-specific) would need its whole arm64 tree of GTK and WebKit -dev packages
    # to satisfy dpkg's cross check, which the cross build never uses.
    options+=(-a"$arch" -d)
fi
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

log="$work/dpkg-buildpackage.log"
if ! (cd "$work/tavernik-skarnel" && SKARNEL_DEB_FROM_BUILD="$from_build" dpkg-buildpackage "${options[@]}") >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package-deb.sh: dpkg-buildpackage failed (the last 40 lines of its output are above)" >&2
    exit 1
fi

shopt -s nullglob
debs=("$work"/*_"$arch".deb)
if [ ${#debs[@]} -eq 0 ]; then
    echo "package-deb.sh: dpkg-buildpackage made no .deb for $arch" >&2
    exit 1
fi
for deb in "${debs[@]}"; do
    mv "$deb" "$outdir/"
    echo "$outdir/$(basename "$deb")"
done
