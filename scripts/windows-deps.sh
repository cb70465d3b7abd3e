#!/usr/bin/env bash
# Builds the libraries the Windows build links and Debian ships no MinGW package of:
# libpng and libjpeg (JUCE's image loaders; Debian's JUCE has no bundled copies) from
# Debian's own bookworm sources, and GoogleTest from /usr/src/googletest (the googletest
# package). All static, into one prefix the MinGW toolchain searches:
#   windows-deps.sh <prefix> <toolchain file>
# The configure step of the Windows build runs this (cmake/WindowsDeps.cmake). A prefix
# that already holds all three is left as it is; delete it to build them again.
#
# The sources come through apt-get source with a private list: the machine's own
# /etc/apt/sources.list.d/debian.sources with its entries turned into deb-src ones, and
# private index and download folders, so nothing under /etc or /var is changed. The
# source packages are checked against the archive's signed indexes as apt always does.
# The suite is always bookworm itself: the security suite may list a newer source version
# than its pool holds.
set -euo pipefail

prefix=$(realpath -m "$1")
toolchain=$(realpath "$2")
stamp=$prefix/windows-deps.stamp
readonly libpng_source=libpng1.6 libjpeg_source=libjpeg-turbo
readonly mingw_root=/usr/x86_64-w64-mingw32

if [ -e "$stamp" ]; then
    echo "windows-deps: present in $prefix"
    exit 0
fi

work=$prefix.work
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/archives/partial" "$prefix/include" "$prefix/lib"

system_sources=/etc/apt/sources.list.d/debian.sources
[ -r "$system_sources" ] || { echo "windows-deps: $system_sources not found" >&2; exit 1; }
sed 's/^Types:.*/Types: deb-src/' "$system_sources" > "$work/src.sources"
apt_options=(-o Dir::Etc::sourcelist="$work/src.sources" -o Dir::Etc::sourceparts=-
             -o Dir::State::lists="$work/lists" -o Dir::Cache::archives="$work/archives"
             -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update
(cd "$work" && apt-get "${apt_options[@]}" source "$libpng_source/bookworm" "$libjpeg_source/bookworm" >/dev/null)

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
configure() { # <source> <build> [cmake options...]
    local source=$1 build=$2; shift 2
    cmake -S "$source" -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DSKARNEL_WINDOWS_DEPS="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >/dev/null
}

# libpng against MinGW's zlib (libz-mingw-w64-dev), static only, no programs.
png_source=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)
configure "$png_source" "$work/png-build" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=$mingw_root/lib/libz.a -DZLIB_INCLUDE_DIR=$mingw_root/include
cmake --build "$work/png-build" -j "$jobs" >/dev/null
cmake --install "$work/png-build" >/dev/null

# libjpeg: the static library alone (its install target would build cjpeg, djpeg and the
# rest). No SIMD: that needs nasm, and JUCE decodes only small images. jpegint.h is
# installed too: Debian's JUCE defines JPEG_INTERNALS before including jpeglib.h.
jpeg_source=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)
configure "$jpeg_source" "$work/jpeg-build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
cmake --build "$work/jpeg-build" --target jpeg-static -j "$jobs" >/dev/null
cp "$jpeg_source"/{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$work/jpeg-build/jconfig.h" "$prefix/include/"
cp "$work/jpeg-build/libjpeg.a" "$prefix/lib/"

# GoogleTest (without gmock, which no test uses).
configure /usr/src/googletest "$work/gtest-build" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
cmake --build "$work/gtest-build" -j "$jobs" >/dev/null
cmake --install "$work/gtest-build" >/dev/null

# xsimd is header-only: the build machine's copy (libxsimd-dev) serves, but /usr/include
# itself must stay out of the MinGW build, so only xsimd's folder is linked in.
ln -sfn /usr/include/xsimd "$prefix/include/xsimd"

rm -rf "$work"
date -u +%FT%TZ > "$stamp"
echo "windows-deps: libpng, libjpeg, GoogleTest built into $prefix"
