#!/usr/bin/env bash
# The Debian packages as a user meets them.
#   check-debs.sh DEB_DIR BUILD_DIR amd64|arm64
# DEB_DIR holds the packages scripts/package-deb.sh made from BUILD_DIR, the tree whose
# test programs hold the packaged renderer to the processing (GoldenRender).
# Both architectures: lintian finds no error and no warning in any package, and the tree
# was compiled with the packages' flags (check-build-flags.sh).
# amd64 (installs on this machine; needs root or sudo): apt-get installs them; with
# LV2_PATH unset lv2ls lists the plug-in; Ardour's VST3 scanner loads the VST3 bundle
# (where Ardour 7 is installed) and skarnel-vst3-info reads its identity; skarnel-render
# from PATH gives the processor's bits for every golden case and preset; the desktop entry
# and metainfo validate; apt-get remove, then purge, leave /usr and /etc as they were
# before the install.
# arm64 (cross-built): the packages say arm64, their programs and libraries are aarch64,
# and the renderer taken out of its package gives the processor's bits under qemu-aarch64.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: check-debs.sh DEB_DIR BUILD_DIR amd64|arm64" >&2; exit 2; }
deb_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
arch=$3
here=$(cd "$(dirname "$0")" && pwd)

readonly packages=(tavernik-skarnel-vst3 tavernik-skarnel-lv2 tavernik-skarnel-standalone tavernik-skarnel-tools)
# The product's identity as the tree was built with it.
identity() { sed -n "s/^#define $1 \"\(.*\)\"$/\\1/p" "$build_dir/generated/SkarnelIdentity.h"; }
readonly product=$(identity SKARNEL_PRODUCT_NAME)
readonly lv2_uri=$(identity SKARNEL_LV2_URI)
readonly vst3_version=$(identity SKARNEL_VST3_VERSION)
readonly vst3_bundle="/usr/lib/vst3/$product.vst3"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

debs=()
for p in "${packages[@]}"; do
    deb=$(ls "$deb_dir/${p}_"*"_$arch.deb" 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "check-debs.sh: no ${p} package for $arch in $deb_dir" >&2; exit 1; }
    debs+=("$deb")
done

# lintian: errors and warnings fail; what it only notes (info, pedantic) is counted.
if lintian --fail-on error,warning --info --pedantic "${debs[@]}" >"$work/lintian" 2>&1; then
    pass "lintian: no error or warning ($(grep -c '^[IP]: ' "$work/lintian" || true) info and pedantic notes)"
else
    cat "$work/lintian" >&2
    fail "lintian"
fi

if bash "$here/check-build-flags.sh" "$build_dir" "$arch"; then
    pass "the tree was compiled with the packages' flags"
else
    fail "build flags"
fi

# BUILD_DIR's golden renders: the processor gives the recorded bits, and the renderer
# given gives the processor's bits for every golden case and preset. Under emulation only
# the second: the arm64 stage has just run the first in the same tree (it takes a minute
# there).
golden_filter='GoldenRender.*'
if [ "$arch" = arm64 ]; then golden_filter='GoldenRender.TheRendererGivesTheProcessorsBitsForEveryCaseAndPreset'; fi
renderer_gives_processor_bits() {
    SKARNEL_RENDER_UNDER_TEST=$1 "$build_dir/tests/skarnel_tests" --gtest_filter="$golden_filter" >"$work/golden" 2>&1
}

if [ "$arch" = arm64 ]; then
    for deb in "${debs[@]}"; do
        name=$(basename "$deb")
        if [ "$(dpkg-deb --field "$deb" Architecture)" = arm64 ]; then pass "$name: Architecture arm64"; else fail "$name: Architecture $(dpkg-deb --field "$deb" Architecture)"; fi
        dpkg-deb -x "$deb" "$work/root"
    done
    elf_count=0
    while IFS= read -r -d '' f; do
        if file -b "$f" | grep -q '^ELF'; then
            elf_count=$((elf_count + 1))
            file -b "$f" | grep -q 'ARM aarch64' || fail "${f#"$work/root"} is not aarch64: $(file -b "$f")"
        fi
    done < <(find "$work/root" -type f -print0)
    # Standalone, renderer, VST3 module, LV2 plug-in and its user interface.
    if [ "$elf_count" -eq 5 ]; then pass "5 ELF files, all aarch64"; else fail "$elf_count ELF files, not 5"; fi
    if renderer_gives_processor_bits "$work/root/usr/bin/skarnel-render"; then
        pass "golden renders: the packaged renderer gives the processor's bits for every case and preset, under qemu-aarch64"
    else
        cat "$work/golden" >&2
        fail "the packaged renderer's golden renders"
    fi
    [ "$failures" -eq 0 ] || { echo "check-debs.sh: $failures check(s) failed" >&2; exit 1; }
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" >"$work/apt" 2>&1 || { cat "$work/apt" >&2; return 1; }; }

# What is on the system outside the home folders, without the package manager's own
# records of what it holds.
snapshot() { find /usr /etc -xdev 2>/dev/null | LC_ALL=C sort; }

# A run that stopped half way may have left them installed.
installed=()
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then installed+=("$p"); fi
done
if [ ${#installed[@]} -gt 0 ]; then apt_get purge "${installed[@]}"; fi

# A private home: nothing from ~/.lv2 or ~/.vst3 stands in for the installed bundles.
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
unset LV2_PATH

snapshot >"$work/before"
if lv2ls | grep -qxF "$lv2_uri"; then fail "lv2ls lists $lv2_uri before the install"; fi

apt_get install --no-install-recommends "${debs[@]}" || { fail "apt-get install"; exit 1; }
pass "apt-get install ${packages[*]}"

if lv2ls | grep -qxF "$lv2_uri"; then pass "lv2ls lists $lv2_uri"; else fail "lv2ls does not list $lv2_uri"; fi

scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ -x "$scanner" ]; then
    if LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -q -f "$vst3_bundle" >"$work/scan" 2>&1 &&
        grep -qF "name=\"$product\"" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i 2>/dev/null &&
        grep -qF "version=\"$vst3_version\"" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i; then
        pass "Ardour's VST3 scanner loads $vst3_bundle ($product $vst3_version)"
    else
        cat "$work/scan" >&2
        fail "Ardour's VST3 scanner"
    fi
else
    echo "skip: Ardour 7 is not installed ($scanner): the VST3 scan is left out"
fi

# The identity a host reads from the installed bundle, through the tree's module-info dump.
if python3 "$here/../host/check_vst3_info.py" "$build_dir/tools/skarnel-vst3-info" "$vst3_bundle" >"$work/info" 2>&1; then
    pass "skarnel-vst3-info: $vst3_bundle reports $product $vst3_version, both classes"
else
    cat "$work/info" >&2
    fail "the installed VST3 bundle's identity"
fi

renderer=$(command -v skarnel-render || true)
if [ "$renderer" != /usr/bin/skarnel-render ]; then
    fail "skarnel-render on PATH is '$renderer', not /usr/bin/skarnel-render"
elif renderer_gives_processor_bits "$renderer"; then
    pass "golden renders: the processor's recorded bits, and skarnel-render from PATH the processor's bits for every case and preset"
else
    cat "$work/golden" >&2
    fail "the installed renderer's golden renders"
fi

[ -x /usr/bin/tavernik-skarnel ] && pass "tavernik-skarnel on PATH" || fail "no /usr/bin/tavernik-skarnel"
for page in skarnel-render tavernik-skarnel; do
    man -w "$page" >/dev/null 2>&1 && pass "man $page" || fail "no manual page for $page"
done
desktop-file-validate /usr/share/applications/tavernik-skarnel.desktop && pass "desktop entry validates" || fail "desktop entry"
if appstreamcli validate --no-net /usr/share/metainfo/example.tavernik.skarnel.metainfo.xml >"$work/appstream" 2>&1; then
    pass "metainfo validates"
else
    cat "$work/appstream" >&2
    fail "metainfo"
fi

# Removal: nothing of ours stays, nothing else goes. A path that appeared meanwhile and
# that another installed package owns (a dependency the install brought) is not ours.
compare_with_before() {
    local stage=$1
    snapshot >"$work/after"
    local added removed
    added=$(comm -13 "$work/before" "$work/after" | while IFS= read -r path; do
        dpkg -S "$path" >/dev/null 2>&1 || echo "$path"; done)
    removed=$(comm -23 "$work/before" "$work/after")
    if [ -z "$added" ] && [ -z "$removed" ]; then
        pass "after $stage, /usr and /etc are as before the install"
    else
        [ -z "$added" ] || { echo "left after $stage:"; echo "$added"; } >&2
        [ -z "$removed" ] || { echo "gone after $stage:"; echo "$removed"; } >&2
        fail "$stage"
    fi
}
apt_get remove "${packages[@]}" || fail "apt-get remove"
compare_with_before "apt-get remove"
# Installed again, then purged at once.
apt_get install --no-install-recommends "${debs[@]}" || fail "apt-get install, again"
apt_get purge "${packages[@]}" || fail "apt-get purge"
compare_with_before "apt-get purge"
left=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null | grep -v ' not-installed$' || true)
[ -z "$left" ] && pass "dpkg knows none of them after the purge" || fail "dpkg still lists: $left"
if lv2ls | grep -qxF "$lv2_uri"; then fail "lv2ls lists $lv2_uri after the removal"; fi

[ "$failures" -eq 0 ] || { echo "check-debs.sh: $failures check(s) failed" >&2; exit 1; }
