#!/usr/bin/env bash
# The built LV2 bundle in Debian's simplest LV2 hosts, which offer the plug-in no feature
# and give ports they do not know a plain float (or nothing):
#   - lv2apply renders a file one frame per run; what it writes must equal skarnel-render's
#     output sample for sample, at the port defaults (the first factory preset) and with
#     values set on the command line, from a stereo file and from a mono file at 44.1 kHz
#     (lv2apply feeds a mono file to both inputs and writes two channels, so the renderer
#     gets the same signal as a stereo file);
#   - lv2bench instantiates and runs it.
#   check_lv2_simple_hosts.sh BUNDLE URI RENDERER
set -uo pipefail
bundle="$(cd "$1" && pwd)"
uri=$2
render=$3
here="$(cd "$(dirname "$0")" && pwd)"
compare="$here/../../tools/hosts/compare_wav.py"
for tool in lv2apply lv2bench; do
    command -v $tool > /dev/null || { echo "$tool is not installed (Debian: lilv-utils)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2"

# The inputs, as 32-bit float WAV (lv2apply writes its output in the input's format).
make_wav="$here/../../tools/hosts/make_test_wav.py"
python3 "$make_wav" "$work/stereo.wav" 2 48000
python3 "$make_wav" "$work/mono.wav" 1 44100
python3 "$make_wav" "$work/mono-twice.wav" 2 44100 --same

status=0
# name|lv2apply's input|the renderer's input|lv2apply's control values|the renderer's
# arguments for the same settings
cases=(
    'defaults|stereo|stereo||'
    'values set|stereo|stereo|masterVolume -9 filterEnable 1 filterCutoff 1800 dryWet 0.5|--set masterVolume=-9 --set filterEnable=1 --set filterCutoff=1800 --set dryWet=0.5'
    'defaults, mono at 44.1 kHz|mono|mono-twice||'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name input renderer_input controls renderer_args <<<"$entry"
    controls_args=()
    read -ra pairs <<<"$controls"
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do controls_args+=(-c "${pairs[i]}" "${pairs[i + 1]}"); done
    read -ra extra <<<"$renderer_args"
    rm -f "$work/lv2apply.wav" "$work/render.wav"
    if ! lv2apply "${controls_args[@]}" -i "$work/$input.wav" -o "$work/lv2apply.wav" "$uri" > "$work/lv2apply.log" 2>&1; then
        echo "$name: lv2apply fails: $(head -3 "$work/lv2apply.log")"; status=1; continue
    fi
    "$render" "$work/$renderer_input.wav" "$work/render.wav" --force --block 1 "${extra[@]}" > /dev/null || { echo "$name: the renderer fails"; status=1; continue; }
    if result=$(python3 "$compare" "$work/lv2apply.wav" "$work/render.wav" 2>&1); then
        echo "$name: lv2apply's output equals skarnel-render's"
    else
        echo "$name: lv2apply's output differs from skarnel-render's: $result"; status=1
    fi
done
# The settings must reach the sound, or the second case shows nothing.
lv2apply -i "$work/stereo.wav" -o "$work/a.wav" "$uri" > /dev/null 2>&1
lv2apply -c masterVolume -9 -i "$work/stereo.wav" -o "$work/b.wav" "$uri" > /dev/null 2>&1
if python3 "$compare" "$work/a.wav" "$work/b.wav" > /dev/null 2>&1; then
    echo "lv2apply's -c changes nothing"; status=1
fi

if lv2bench "$uri" > "$work/lv2bench.log" 2>&1 && grep -qF "$uri" "$work/lv2bench.log"; then
    echo "lv2bench runs it"
else
    echo "lv2bench cannot run it: $(head -3 "$work/lv2bench.log")"; status=1
fi
exit $status
