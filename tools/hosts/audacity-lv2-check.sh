#!/usr/bin/env bash
# Applies the LV2 build in Audacity 3.2 (Debian's, which hosts LV2 through lilv), headless
# on a virtual display, driven through its mod-script-pipe module as a user's macro would,
# and compares every export with skarnel-render's output for the same settings, sample for
# sample:
#   - the defaults (the first factory preset), a factory preset, both on a stereo 48 kHz file;
#   - a factory preset on a mono 44.1 kHz file;
#   - a factory preset on a 300-sample selection (the rest of the file untouched);
#   - a factory preset applied twice.
# What Audacity plays matches the renderer with blocks of 4096. Audacity 3.2.4 ignores
# effect parameters given in a script for LV2 plug-ins (its fault, not ours), so factory
# presets carry the settings; a scripted effect makes no undo step, so undo and redo are
# left to a user's hands.
#
#   tools/hosts/audacity-lv2-check.sh [BUILD_DIR]      (default: build)
#
# For developers, not CI; it installs nothing (Debian: audacity, xvfb). Audacity runs with
# a throw-away HOME, finds only this bundle (LV2_PATH), and talks through the pipes
# /tmp/audacity_script_pipe.{to,from}.UID: run one check at a time per user.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for program in audacity Xvfb; do
    command -v $program > /dev/null || { echo "$program is not installed (Debian: audacity, xvfb); nothing checked."; exit 0; }
done
build="$(cd "${1:-$here/../../build}" && pwd)" || exit 2
render="$build/tools/skarnel-render"
[ -x "$render" ] || { echo "no skarnel-render under $build: build first"; exit 2; }
bundle="$(find "$build" -maxdepth 5 -type d -name '*.lv2' | head -1)"
[ -d "$bundle" ] || { echo "no LV2 bundle under $build: build first"; exit 2; }
product=$(sed -n 's/.*doap:name "\([^"]*\)".*/\1/p' "$bundle/dsp.ttl" | head -1)
# Audacity's scripting name for a plug-in: its name without spaces.
effect=${product// /}
renderer_block=4096
deadline_seconds=${SKARNEL_AUDACITY_TIMEOUT:-300}

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
    if [ "${SKARNEL_KEEP:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/lv2" "$work/run" "$work/out" "$work/tmp" "$work/home/.config/audacity"
ln -s "$bundle" "$work/lv2/"

# The scripting module enabled (with the date Audacity recorded for it, or it asks), no
# welcome dialog (modal: the script would wait behind it), float WAV exports, its
# temporary projects in the work folder.
module=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$module" ] || { echo "no $module: Audacity without its scripting module; nothing checked."; exit 0; }
cat > "$work/home/.config/audacity/audacity.cfg" <<CFG
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[Directories]
TempDir=$work/tmp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[GUI]
ShowSplashScreen=0
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
CFG

python3 "$here/make_test_wav.py" "$work/stereo.wav" 2 48000
python3 "$here/make_test_wav.py" "$work/mono.wav" 1 44100
selection_start=4800 selection_frames=300 rate=48000

# name|input|channels|rate|factory preset ("" = the defaults)|times applied|selection (frames "start count", "" = all)
program="Fuzz Filter"
cases=(
    "defaults|stereo|2|48000||1|"
    "factory preset|stereo|2|48000|$program|1|"
    "mono at 44.1 kHz|mono|1|44100|$program|1|"
    "300-sample selection|stereo|2|48000|$program|1|$selection_start $selection_frames"
    "applied twice|stereo|2|48000|$program|2|"
)

commands="$work/commands.txt"
: > "$commands"
for n in "${!cases[@]}"; do
    IFS='|' read -r name input channels case_rate preset times selection <<<"${cases[$n]}"
    {
        echo "SetProject: Rate=$case_rate"
        echo "Import2: Filename=\"$work/$input.wav\""
        if [ -n "$selection" ]; then
            read -r first count <<<"$selection"
            python3 -c "print('Select: Start=%r End=%r Mode=Set' % ($first / $case_rate, ($first + $count) / $case_rate))"
        else
            echo "SelectAll:"
        fi
        for _ in $(seq "$times"); do
            if [ -n "$preset" ]; then echo "$effect: Use_Preset=\"Factory Preset:$preset\""; else echo "$effect:"; fi
        done
        echo "SelectAll:" # Export2 writes the selection only
        echo "Export2: Filename=\"$work/out/$n.wav\" NumChannels=$channels"
        echo "#wait-file $work/out/$n.wav"
        echo "RemoveTracks:"
    } >> "$commands"
done

# Audacity on a display of its own, started from a folder without an lv2/ subfolder (it
# adds the relative path ./lv2 to its search and lilv then fails).
display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
(cd "$work/run" && exec env HOME="$work/home" DISPLAY="$display" LV2_PATH="$work/lv2" audacity > "$work/audacity.log" 2>&1) &
pids+=($!)
if ! python3 "$here/audacity_pipe.py" "$commands" "$deadline_seconds" > "$work/pipe.log" 2>&1; then
    echo "Audacity did not carry out the script:"; tail -15 "$work/pipe.log"; exit 1
fi

status=0
for n in "${!cases[@]}"; do
    IFS='|' read -r name input channels case_rate preset times selection <<<"${cases[$n]}"
    args=(--force --block "$renderer_block")
    [ -n "$preset" ] && args+=(--preset "$preset")
    source_file="$work/$input.wav"
    if [ -n "$selection" ]; then
        read -r first count <<<"$selection"
        python3 "$here/wav_slice.py" cut "$source_file" "$first" "$count" "$work/slice.wav"
        source_file="$work/slice.wav"
    fi
    expected="$work/expected.wav"
    cp "$source_file" "$expected"
    for _ in $(seq "$times"); do
        "$render" "$expected" "$work/pass.wav" "${args[@]}" > /dev/null || { echo "$name: the renderer fails"; status=1; continue 2; }
        mv "$work/pass.wav" "$expected"
    done
    if [ -n "$selection" ]; then
        python3 "$here/wav_slice.py" paste "$work/$input.wav" "$first" "$expected" "$work/spliced.wav"
        expected="$work/spliced.wav"
    fi
    if result=$(python3 "$here/compare_wav.py" "$work/out/$n.wav" "$expected" 2>&1); then
        printf '%-22s Audacity equals skarnel-render (%s)\n' "$name" "$result"
    else
        printf '%-22s Audacity differs from skarnel-render: %s\n' "$name" "$result"; status=1
    fi
done
[ $status -eq 0 ] && echo "Audacity check passed"
exit $status
