#!/usr/bin/env bash
# Loads the built VST3 in Ardour 7, headless, and follows a user through a session: insert
# the plug-in, choose a program and turn a knob (in the orders the case table gives), export,
# save, close, reopen, export again. Then a program and a knob saved as a user preset, loaded
# into a fresh plug-in of a new session (at once, after some cycles, after a factory program
# with or without cycles after it, after a knob), saved and reopened; a load that hangs Ardour fails after its time limit.
# Every export must equal skarnel-render's output for the same settings sample for sample,
# and after each user-preset load and reopening Ardour's controls must read the preset.
#
#   tools/hosts/ardour-check.sh [BUILD_DIR]      (default: build)
#   SKARNEL_CHECK_ONLY=user-preset tools/hosts/ardour-check.sh    runs the user-preset cases alone
#   SKARNEL_PRESET_REPEATS=5 ...                                   runs each user-preset case 5 times
#
# For developers, not CI. It installs nothing: where Ardour 7 (Debian's `ardour`, which
# brings ardour7-lua) is missing it says so and stops. It runs Ardour with a throw-away
# HOME, so a developer's own Ardour settings are neither read nor changed. Ardour's headless
# session teardown crashes now and then, with or without a plug-in: each run is retried,
# and what counts is the exported files, not Ardour's exit code.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/ardour-common.sh" "${1:-$here/../../build}"
bundle="$(find "$build" -maxdepth 5 -type d -name '*.vst3' | head -1)"
[ -d "$bundle" ] || { echo "no VST3 bundle under $build: build first"; exit 2; }
mkdir -p "$home/.vst3"
ln -s "$bundle" "$home/.vst3/"

# Ardour finds VST3s through its scanner's cache. The scanner passes over a bundle whose
# files changed in the current second, as they have right after a build.
newest=$(find -L "$home/.vst3" -type f -printf '%T@\n' | sort -n | tail -1)
while [ "$(date +%s)" -le "${newest%.*}" ]; do sleep 0.2; done
HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$home/.vst3/$(basename "$bundle")" \
    || { echo "Ardour's VST3 scanner could not load the bundle"; exit 1; }

# Each case: its name, the steps Ardour takes (see ardour-check.lua), whether the reopened
# session is saved and reopened once more, and the renderer's settings for the same sound.
# Host order puts Master tenth (index 9); its -24..12 dB range makes 0.5 -6 dB and
# 0.333333 -12 dB.
program="Fuzz Filter"
cases=(
    "untouched||0|"
    "program|program=$program|0|--preset $program"
    "program-then-knob|program=$program,wait=10,param=9/0.5|0|--preset $program --set masterVolume=-6"
    "program-knob-at-once|program=$program,param=9/0.5|0|--preset $program --set masterVolume=-6"
    "knob-then-program|param=9/0.333333,wait=10,program=$program|0|--preset $program"
    "knob-saved-twice|param=9/0.333333|1|--set masterVolume=-12"
)
ardour() { run_ardour "$here/ardour-check.lua" "$@"; }

for attempt in 1 2 3; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    ardour "$work/out/input.wav" SK_MODE=record && break
done
[ -f "$work/out/input.wav" ] || exit 1

status=0
compare() {
    printf '%-34s ' "$1:"
    python3 "$here/compare_wav.py" "$work/out/$1.wav" "$2" || status=1
}
[ "${SKARNEL_CHECK_ONLY:-}" = user-preset ] && cases=()
for c in "${cases[@]}"; do
    IFS='|' read -r name case_steps resave render_args <<< "$c"
    ref="$work/$name.ref.wav"
    # The program name holds spaces: the renderer gets it as one argument.
    args=()
    if [[ $render_args == --preset\ "$program"* ]]; then
        args=(--preset "$program"); render_args=${render_args#--preset $program}
    fi
    read -ra more <<< "$render_args"
    "$render" "$work/out/input.wav" "$ref" --block 512 "${args[@]}" "${more[@]}" > /dev/null || { status=1; continue; }
    ardour "$work/out/$name-before.wav" SK_MODE=case SK_CASE="$name" SK_STEPS="$case_steps" \
        && compare "$name-before" "$ref" || status=1
    ardour "$work/out/$name-reopened.wav" SK_MODE=reopen SK_SNAPSHOT="$name" SK_EXPORT="$name-reopened" SK_RESAVE="$resave" \
        && compare "$name-reopened" "$ref" || status=1
    if [ "$resave" = 1 ]; then
        ardour "$work/out/$name-reopened-again.wav" SK_MODE=reopen SK_SNAPSHOT="$name" SK_EXPORT="$name-reopened-again" \
            && compare "$name-reopened-again" "$ref" || status=1
    fi
done
# A user preset (the program and a knob), saved from one session, then loaded into a fresh
# plug-in of a new session after each of the steps below ("": the load follows the
# insertion with no engine cycle between), the session saved, and reopened in a new
# process. Both exports must equal the renderer's; right after the load and after
# reopening, every control of Ardour's and its plug-in object must read what the controls
# read when the preset was saved. SKARNEL_PRESET_REPEATS runs each case that many times.
user_preset="skarnel check user preset"
load_cases=(
    "fresh|"
    "after-cycles|wait=4"
    "after-program|program=British Clean"
    "after-program-played|program=British Clean,wait=4"
    "after-knob|param=0/0.9"
)
if run_ardour "$here/ardour-check.lua" "$home/.vst3/presets" SK_MODE=save-preset SK_USER_PRESET="$user_preset" \
        SK_STEPS="program=$program,wait=10,param=9/0.5"; then
    ref="$work/user-preset.ref.wav"
    "$render" "$work/out/input.wav" "$ref" --block 512 --preset "$program" --set masterVolume=-6 > /dev/null || status=1
    for ((run = 1; run <= ${SKARNEL_PRESET_REPEATS:-1}; run++)); do
        for c in "${load_cases[@]}"; do
            IFS='|' read -r name before <<< "$c"
            loaded="preset-$name-$run"
            SKARNEL_ARDOUR_TIMEOUT=${SKARNEL_PRESET_TIMEOUT:-120} run_ardour "$here/ardour-check.lua" "$work/out/$loaded.wav" \
                SK_MODE=load-preset SK_USER_PRESET="$user_preset" SK_BEFORE="$before" SK_EXPORT="$loaded" || { status=1; continue; }
            compare "$loaded" "$ref"
            controls_match "$loaded" "$work/out/$loaded.controls" "$work/out/user-preset-saved.controls" || status=1
            run_ardour "$here/ardour-check.lua" "$work/out/$loaded-reopened.wav" \
                SK_MODE=reopen SK_SNAPSHOT="$loaded" SK_EXPORT="$loaded-reopened" SK_RESAVE=0 || { status=1; continue; }
            compare "$loaded-reopened" "$ref"
            controls_match "$loaded-reopened" "$work/out/$loaded-reopened.controls" "$work/out/user-preset-saved.controls" \
                || status=1
        done
    done
else
    status=1
fi
exit $status
