#!/usr/bin/env bash
# Makes every release artefact from this checkout into one folder, with their SHA-256 sums:
#   package.sh [OUTDIR]      (default: dist)
# - the Debian packages for amd64 and arm64 (scripts/package-deb.sh; arm64 cross-built),
# - the Windows installer and portable zip (scripts/package-windows.sh).
# Each is built in its CMake preset's own tree (build, build-arm64, build-windows): a tree
# that is already built, as CI's stages leave them, is only brought up to date, so nothing
# is compiled twice. SOURCE_DATE_EPOCH, when not set, is the last commit's time, which every
# date in the artefacts comes from: two runs on the same commit, in any folder, at any time,
# give the same bytes (scripts/check-reproducible.sh builds twice and compares).
# SKARNEL_PACKAGE_TARGETS=deb-amd64,deb-arm64,windows chooses a subset.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-dist}")
targets=${SKARNEL_PACKAGE_TARGETS:-deb-amd64,deb-arm64,windows}
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

wanted() { case ",$targets," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

setup_options=()
wanted deb-arm64 && setup_options+=(--arm64)
wanted windows && setup_options+=(--windows)
bash scripts/setup.sh "${setup_options[@]}"

# Configure a preset's tree and build what the packages ship from it.
readonly shipped=(TavernikSkarnel_VST3 TavernikSkarnel_LV2 TavernikSkarnel_Standalone skarnel-render)
readonly shipped_windows=(TavernikSkarnel_VST3 TavernikSkarnel_Standalone skarnel-render)
build_tree() { # <preset> <target>...
    local preset=$1; shift
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target "$@"
}

rm -rf "$out"
mkdir -p "$out"
if wanted deb-amd64; then
    build_tree release "${shipped[@]}"
    bash scripts/package-deb.sh "$out" --arch amd64 --from-build build
fi
if wanted deb-arm64; then
    build_tree arm64 "${shipped[@]}"
    bash scripts/package-deb.sh "$out" --arch arm64 --from-build build-arm64
fi
if wanted windows; then
    build_tree windows "${shipped_windows[@]}"
    bash scripts/package-windows.sh "$out" --from-build build-windows
fi

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort | xargs -r -d '\n' sha256sum > SHA256SUMS)
echo "package: the artefacts in $out (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):"
(cd "$out" && while read -r sum name; do printf '  %-60s %10s  %s\n' "${name#\*}" "$(stat -c %s "${name#\*}")" "$sum"; done < SHA256SUMS)
