#!/usr/bin/env bash
# Holds a build tree's compiler and linker flags (CMakePresets.json, "packaging-flags")
# to what dpkg-buildflags asks of Debian packages for the tree's architecture, with every
# hardening feature on. Left out, with reason: -g and -O2 (the release build type's -O3
# wins, and the packages carry no debug symbols), -Wdate-time (the framework's
# Time::getCompilationDate uses __DATE__ and __TIME__, which the compiler takes from
# SOURCE_DATE_EPOCH, so the warning would only repeat for every copy of juce_core), and
# dpkg-buildflags' -ffile-prefix-map, which names the folder it is run in: the tree must
# map its own source folder instead.
#   check-build-flags.sh BUILD_DIR amd64|arm64
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-build-flags.sh BUILD_DIR amd64|arm64" >&2; exit 2; }
build_dir=$1
arch=$2

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }

compile_flags=" $(cache_value CMAKE_CXX_FLAGS) "
source_dir=$(cache_value CMAKE_HOME_DIRECTORY)
status=0
expected() { DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

for flag in $(expected CPPFLAGS) $(expected CXXFLAGS); do
    case "$flag" in -g|-O2|-Wdate-time|-ffile-prefix-map=*) continue ;; esac
    if [[ "$compile_flags" != *" $flag "* ]]; then
        echo "CMAKE_CXX_FLAGS lacks $flag" >&2
        status=1
    fi
done
if [[ "$compile_flags" != *" -ffile-prefix-map=$source_dir=. "* ]]; then
    echo "CMAKE_CXX_FLAGS does not map the source folder: -ffile-prefix-map=$source_dir=." >&2
    status=1
fi
for kind in EXE SHARED MODULE; do
    link_flags=" $(cache_value CMAKE_${kind}_LINKER_FLAGS) "
    for flag in $(expected LDFLAGS); do
        if [[ "$link_flags" != *" $flag "* ]]; then
            echo "CMAKE_${kind}_LINKER_FLAGS lacks $flag" >&2
            status=1
        fi
    done
done
exit $status
