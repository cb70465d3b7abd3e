#!/usr/bin/env bash
# The Debian packages carry the release's version: debian/changelog's top entry must name
# the version CMakeLists.txt gives the project (a native package: no Debian revision).
#   check-version.sh SOURCE_DIR RELEASE_VERSION
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-version.sh SOURCE_DIR RELEASE_VERSION" >&2; exit 2; }
changelog_version=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)
if [ "$changelog_version" != "$2" ]; then
    echo "debian/changelog's top entry is $changelog_version; the release (CMakeLists.txt) is $2" >&2
    echo "add a debian/changelog entry for $2 (dch -v $2)" >&2
    exit 1
fi
