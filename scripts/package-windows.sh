#!/usr/bin/env bash
# Makes the Windows release from a built Windows tree (the windows preset's build-windows,
# or another): an NSIS installer and a portable zip of the same files,
#   Tavernik-Skarnel-<version>-windows-x64-setup.exe
#   Tavernik-Skarnel-<version>-windows-x64.zip
#   package-windows.sh OUTDIR [--from-build DIR]
# Nothing is compiled here. Both come out byte for byte the same from the same build:
# every file is dated SOURCE_DATE_EPOCH (default: the last commit's time), the zip's
# members are sorted and carry no extra attributes, and the binaries are stripped copies
# (the build links them without a time stamp; see cmake/toolchains/x86_64-w64-mingw32.cmake).
set -euo pipefail

usage() { echo "usage: package-windows.sh OUTDIR [--from-build DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
out=$(realpath -m "$1"); shift
source_dir=$(realpath "$(dirname "$0")/..")
build=$source_dir/build-windows
while [ $# -gt 0 ]; do
    case $1 in
        --from-build) [ $# -ge 2 ] || usage; build=$(realpath "$2"); shift 2 ;;
        *) usage ;;
    esac
done

cache=$build/CMakeCache.txt
[ -r "$cache" ] || { echo "package-windows: $build is no build tree" >&2; exit 1; }
# The release version, as the build took it from CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
[ -n "$version" ] || { echo "package-windows: no project version in $cache" >&2; exit 1; }
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}

release=$build/TavernikSkarnel_artefacts/Release
bundle=$release/VST3/Tavernik\ Skarnel.vst3
standalone=$release/Standalone/Tavernik\ Skarnel.exe
renderer=$build/tools/skarnel-render.exe
for f in "$bundle" "$standalone" "$renderer"; do
    [ -e "$f" ] || { echo "package-windows: $f is missing: build the windows preset first" >&2; exit 1; }
done

name=Tavernik-Skarnel-$version-windows-x64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
files=$stage/$name
mkdir -p "$files" "$out"

cp -r "$bundle" "$files/"
cp "$standalone" "$renderer" "$files/"
strip=x86_64-w64-mingw32-strip
$strip --strip-unneeded "$files/Tavernik Skarnel.vst3/Contents/x86_64-win/Tavernik Skarnel.vst3"
$strip --strip-all "$files/Tavernik Skarnel.exe" "$files/skarnel-render.exe"
# Windows' own line ends for the two texts.
sed 's/$/\r/' "$source_dir/LICENSE" > "$files/LICENSE.txt"
sed "s/@VERSION@/$version/g; s/\$/\r/" "$source_dir/packaging/windows/README.txt" > "$files/README.txt"

find "$files" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$files" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The zip: one folder, members in byte order, DOS times in UTC, no extra fields (-X).
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$out/$name.zip")

# The installer. Its size in the uninstall entry is that of the installed files, in KiB.
installed_kb=$(du -sk --apparent-size "$files" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$files" \
    -DOUTFILE="$out/$name-setup.exe" -DINSTALLED_KB="$installed_kb" \
    "$source_dir/packaging/windows/installer.nsi"
touch -d "@$SOURCE_DATE_EPOCH" "$out/$name.zip" "$out/$name-setup.exe"
echo "package-windows: $out/$name-setup.exe and $out/$name.zip ($version)"
