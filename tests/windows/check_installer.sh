#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine in a Wine prefix of its own:
#   check_installer.sh <setup.exe> <version> <skarnel_host_tests.exe>
# 1. "setup.exe /S" installs the VST3 bundle under Common Files\VST3, the Standalone
#    program, skarnel-render.exe, the licence and the readme under Program Files\Tavernik\
#    Tavernik Skarnel, the Start menu entry, and the uninstall entry (read with reg query);
# 2. the project's VST3 host tests load the INSTALLED bundle (SKARNEL_VST3_BUNDLE);
# 3. the installed skarnel-render.exe renders the golden cases with the recorded bytes;
# 4. the uninstaller's /S removes every file it installed and the registry key: the
#    prefix's files are the same as before the install.
set -euo pipefail

setup=$(realpath "$1")
version=$2
host_tests=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
readonly wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
readonly key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavernikSkarnel'

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko prompts, and no menu entries written into the user's own desktop.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
cleanup() { "$wineserver" -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "check_installer: $*" >&2; exit 1; }

# Every program of a step has ended once the prefix's server has (the uninstaller runs
# on from a copy of itself in the temporary folder).
run() { "$wine" "$@" </dev/null; "$wineserver" -w; }

"$wine" wineboot --init >/dev/null 2>&1 </dev/null || true
"$wineserver" -w
drive=$WINEPREFIX/drive_c
# The prefix's files, without the temporary folders (Wine and NSIS use them as they go).
files() { (cd "$drive" && find . -path './users/*/Temp' -prune -o -path './windows/temp' -prune -o -print | LC_ALL=C sort); }
files > "$work/before"

run "$setup" /S || fail "the silent install failed"

bundle="$drive/Program Files/Common Files/VST3/Tavernik Skarnel.vst3"
install_dir="$drive/Program Files/Tavernik/Tavernik Skarnel"
expected=(
    "$bundle/Contents/x86_64-win/Tavernik Skarnel.vst3"
    "$install_dir/Tavernik Skarnel.exe"
    "$install_dir/skarnel-render.exe"
    "$install_dir/LICENSE.txt"
    "$install_dir/README.txt"
    "$install_dir/Uninstall Tavernik Skarnel.exe"
    "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavernik Skarnel.lnk"
)
for f in "${expected[@]}"; do
    [ -f "$f" ] || fail "not installed: ${f#"$drive"/}"
done

entry=$("$wine" reg query "$key" /reg:64 </dev/null 2>/dev/null | tr -d '\r') || fail "no uninstall entry $key"
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$entry"; }
[ "$(value DisplayName)" = "Tavernik Skarnel" ] || fail "DisplayName: $(value DisplayName)"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion: $(value DisplayVersion), not $version"
[ "$(value Publisher)" = "Tavernik" ] || fail "Publisher: $(value Publisher)"
windows_dir='C:\Program Files\Tavernik\Tavernik Skarnel'
[ "$(value InstallLocation)" = "$windows_dir" ] || fail "InstallLocation: $(value InstallLocation)"
[ "$(value UninstallString)" = "\"$windows_dir\\Uninstall Tavernik Skarnel.exe\"" ] || fail "UninstallString: $(value UninstallString)"
[ "$(value QuietUninstallString)" = "\"$windows_dir\\Uninstall Tavernik Skarnel.exe\" /S" ] || fail "QuietUninstallString: $(value QuietUninstallString)"
for flag in NoModify NoRepair; do
    [ "$(value $flag)" = 0x1 ] || fail "$flag: $(value $flag)"
done
size=$(value EstimatedSize)
[ $((size)) -gt 1000 ] || fail "EstimatedSize: $size"

# The host tests' bundle, named by SKARNEL_VST3_BUNDLE: first a folder that holds none,
# where they must fail (so the installed one is what they load next), then the installed one.
host() {
    SKARNEL_VST3_BUNDLE=$1 "$wine" "$host_tests" --gtest_filter='Vst3Host.*:Vst3Factory.*' </dev/null >"$work/host.log" 2>&1
}
if host 'C:\Program Files\Common Files\VST3\Missing.vst3'; then fail "the host tests ignore SKARNEL_VST3_BUNDLE"; fi
host 'C:\Program Files\Common Files\VST3\Tavernik Skarnel.vst3' || { cat "$work/host.log" >&2; fail "the host tests failed on the installed bundle"; }
"$wineserver" -w

bash "$here/../tools/check_render_golden.sh" --runner "$wine" "$install_dir/skarnel-render.exe" \
    || fail "the installed renderer did not give the golden renders"

run "$install_dir/Uninstall Tavernik Skarnel.exe" /S || fail "the silent uninstall failed"
if "$wine" reg query "$key" /reg:64 </dev/null >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
files > "$work/after"
if ! diff -u "$work/before" "$work/after" >&2; then fail "the uninstall left the prefix's files changed (above)"; fi
echo "installer: ${#expected[@]} files and the uninstall entry installed, the installed bundle hosted, the golden renders rendered, all removed again"
