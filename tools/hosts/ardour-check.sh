#!/usr/bin/env bash
# Loads the built VST3 in Ardour 7, headless, and checks that Ardour's export equals
# skarnel-render's output sample for sample, for a program chosen at once after inserting
# the plug-in and for a program followed at once by a parameter change.
#
#   tools/hosts/ardour-check.sh [BUILD_DIR]      (default: build)
#
# For developers, not CI. It installs nothing: where Ardour 7 (Debian's `ardour`, which
# brings ardour7-lua) is missing it says so and stops. It runs Ardour with a throw-away
# HOME, so a developer's own Ardour settings are neither read nor changed. Ardour's headless
# session teardown crashes now and then, with or without a plug-in: each run is retried,
# and what counts is the exported files, not Ardour's exit code.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)" || exit 2

if ! command -v ardour7-lua > /dev/null; then
    echo "Ardour 7 is not installed (Debian: apt install ardour); nothing checked."
    exit 0
fi
bundle="$(find "$build" -maxdepth 5 -type d -name '*.vst3' | head -1)"
render="$build/tools/skarnel-render"
[ -d "$bundle" ] || { echo "no VST3 bundle under $build: build first"; exit 2; }
[ -x "$render" ] || { echo "no skarnel-render under $build: build first"; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/.vst3" "$home/.config/ardour7/export"
ln -s "$bundle" "$home/.vst3/"

# Ardour finds VST3s through its scanner's cache.
HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$home/.vst3/$(basename "$bundle")" \
    || { echo "Ardour's VST3 scanner could not load the bundle"; exit 1; }

# 32-bit float WAV without dither or normalisation (the format is one Ardour ships).
preset_id=6b0c3e52-2f8e-4d8a-9a3c-5b8f3f1d7e21
cat > "$home/.config/ardour7/export/skarnel-check.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset_id" name="Skarnel check">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
</ExportPreset>
PRESET

program="Tube Warmth"
master_index=9         # host order: Master is the tenth parameter
master_normalised=0.5  # -6 dB on its -24..12 dB range
cases="program-at-once;program-then-master:$master_index=$master_normalised"

for attempt in 1 2 3; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    SK_WORK="$work/out" SK_PRESET="$preset_id" SK_PROGRAM="$program" SK_CASES="$cases" HOME="$home" \
        timeout 300 ardour7-lua "$here/ardour-check.lua" > "$work/ardour.log" 2>&1
    [ -f "$work/out/input.wav" ] && [ -f "$work/out/program-then-master.wav" ] && break
    echo "Ardour run $attempt gave no complete export; retrying"
done
if [ ! -f "$work/out/program-then-master.wav" ]; then
    echo "Ardour never completed the exports; its last log:"
    tail -20 "$work/ardour.log"
    exit 1
fi

status=0
check() {
    local name=$1; shift
    "$render" "$work/out/input.wav" "$work/$name.ref.wav" --preset "$program" --block 512 "$@" > /dev/null || return 1
    printf '%-22s ' "$name:"
    python3 "$here/compare_wav.py" "$work/out/$name.wav" "$work/$name.ref.wav" || status=1
}
check program-at-once
check program-then-master --set masterVolume=-6
exit $status
