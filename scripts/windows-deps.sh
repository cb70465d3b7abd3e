#!/usr/bin/env bash
# Builds the libraries the Windows build links and Debian ships no MinGW package of, all
# static, into one prefix the MinGW toolchain searches:
#   windows-deps.sh <prefix> <toolchain file>
# - libpng and libjpeg (JUCE's image loaders; Debian's JUCE has no bundled copies);
# - libsndfile and libebur128 for skarnel-render, libsndfile with its FLAC, Ogg Vorbis and
#   Opus codecs (libogg, libvorbis, flac, opus); MPEG (mpg123, LAME) is left out;
# all from Debian's own bookworm sources; and GoogleTest from /usr/src/googletest (the
# googletest package). The configure step of the Windows build runs this
# (cmake/WindowsDeps.cmake). A prefix whose stamp names the libraries below is left as it
# is; any other is emptied and built again (delete it to force that).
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
readonly sources=(libpng1.6 libjpeg-turbo libogg libvorbis flac opus libsndfile libebur128)
readonly contents="built from bookworm: ${sources[*]}; googletest"
readonly mingw_root=/usr/x86_64-w64-mingw32

if [ -e "$stamp" ] && [ "$(head -n1 "$stamp")" = "$contents" ]; then
    echo "windows-deps: present in $prefix"
    exit 0
fi
rm -rf "$prefix"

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
(cd "$work" && apt-get "${apt_options[@]}" source "${sources[@]/%//bookworm}" >/dev/null)
unpacked() { find "$work" -maxdepth 1 -type d -name "$1-*" | head -n1; }

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
configure() { # <source> <build> [cmake options...]
    local source=$1 build=$2; shift 2
    cmake -S "$source" -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DSKARNEL_WINDOWS_DEPS="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >/dev/null
}
build_and_install() { # <build>
    cmake --build "$1" -j "$jobs" >/dev/null
    cmake --install "$1" >/dev/null
}

# libpng against MinGW's zlib (libz-mingw-w64-dev), static only, no programs.
png_source=$(unpacked libpng1.6)
configure "$png_source" "$work/png-build" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=$mingw_root/lib/libz.a -DZLIB_INCLUDE_DIR=$mingw_root/include
cmake --build "$work/png-build" -j "$jobs" >/dev/null
cmake --install "$work/png-build" >/dev/null

# libjpeg: the static library alone (its install target would build cjpeg, djpeg and the
# rest). No SIMD: that needs nasm, and JUCE decodes only small images. jpegint.h is
# installed too: Debian's JUCE defines JPEG_INTERNALS before including jpeglib.h.
jpeg_source=$(unpacked libjpeg-turbo)
configure "$jpeg_source" "$work/jpeg-build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
cmake --build "$work/jpeg-build" --target jpeg-static -j "$jobs" >/dev/null
cp "$jpeg_source"/{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$work/jpeg-build/jconfig.h" "$prefix/include/"
cp "$work/jpeg-build/libjpeg.a" "$prefix/lib/"

# libsndfile's codecs (FLAC without the stack protector, which would need libssp). The compiler and linker flags of the toolchain file keep build paths
# and times out of them, as out of the project's own binaries.
configure "$(unpacked libogg)" "$work/ogg-build" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
build_and_install "$work/ogg-build"
configure "$(unpacked libvorbis)" "$work/vorbis-build" -DBUILD_TESTING=OFF
build_and_install "$work/vorbis-build"
configure "$(unpacked flac)" "$work/flac-build" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON \
    -DWITH_STACK_PROTECTOR=OFF
build_and_install "$work/flac-build"
# Opus 1.3.1's release tarball lacks a file its CMake build includes (opus_buildtype.cmake),
# so it builds with its configure script. That adds _FORTIFY_SOURCE, whose checked memcpy
# and memset MinGW has in libssp: the renderer links the compiler's static libssp.a.
opus_source=$(unpacked opus)
mkdir -p "$work/opus-build"
(cd "$work/opus-build" && "$opus_source/configure" --host=x86_64-w64-mingw32 \
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS="-O2 -ffile-prefix-map=$work=." --prefix="$prefix" \
    --disable-shared --enable-static --disable-doc --disable-extra-programs >/dev/null &&
 make -j "$jobs" >/dev/null && make install >/dev/null)

# FLAC__NO_DLL: libFLAC is the static archive, not a DLL's import library.
CFLAGS=-DFLAC__NO_DLL configure "$(unpacked libsndfile)" "$work/sndfile-build" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF
build_and_install "$work/sndfile-build"
# MinGW has no sys/queue.h: libebur128's own copy.
configure "$(unpacked libebur128)" "$work/ebur128-build" -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON
build_and_install "$work/ebur128-build"

# GoogleTest (without gmock, which no test uses).
configure /usr/src/googletest "$work/gtest-build" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
cmake --build "$work/gtest-build" -j "$jobs" >/dev/null
cmake --install "$work/gtest-build" >/dev/null

# xsimd is header-only: the build machine's copy (libxsimd-dev) serves, but /usr/include
# itself must stay out of the MinGW build, so only xsimd's folder is linked in.
ln -sfn /usr/include/xsimd "$prefix/include/xsimd"

rm -rf "$work"
echo "$contents" > "$stamp"
echo "windows-deps: ${sources[*]} and googletest built into $prefix"
