#!/usr/bin/env bash
# Loads the LV2 build in Ardour 7, headless, and follows a user: insert the plug-in, choose
# a program from Ardour's preset list, set Master with Ardour's own control, save, close and
# reopen. After every step it compares
#   - what Ardour's generic controls hold (one per parameter port, found by the port's name),
#     read through its Lua API, and the port values the step's snapshot saved, with what the
#     plug-in runs (its own state, which Ardour saved in the snapshot), parameter by parameter;
#   - the step's export with skarnel-render's output for the same settings, sample for sample.
#
#   tools/hosts/ardour-lv2-check.sh [BUILD_DIR]      (default: build)
#
# For developers, not CI; it installs nothing (Debian's `ardour` brings ardour7-lua). Ardour
# runs with a throw-away HOME and finds only this bundle, through LV2_PATH.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/ardour-common.sh" "${1:-$here/../../build}"
bundle="$(find "$build" -maxdepth 5 -type d -name '*.lv2' | head -1)"
[ -d "$bundle" ] || { echo "no LV2 bundle under $build: build first"; exit 2; }
uri=$(sed -n 's/^<\([^>]*\)>$/\1/p' "$bundle/manifest.ttl" | head -1) # the manifest names the plug-in first
[ -n "$uri" ] || { echo "cannot read the plug-in's URI from manifest.ttl"; exit 2; }
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/"

program="Fuzz Filter"
master_db=-6

ardour() {
    local expect=$1; shift
    run_ardour "$here/ardour-lv2-check.lua" "$expect" SK_URI="$uri" SK_PROGRAM="$program" \
        SK_MASTER="$master_db" LV2_PATH="$work/lv2" "$@"
}

ardour "$work/out/input.wav" SK_MODE=record || exit 1
ardour "$work/out/tweak.wav" SK_MODE=session || exit 1
ardour "$work/out/reopen.wav" SK_MODE=reopen || exit 1

# The plug-in's running values at a snapshot: its own state, which Ardour keeps in the
# state folder the snapshot names.
running_values() {
    local dir
    dir=$(grep -o '<lv2 [^>]*state-dir="[^"]*"' "$work/out/session/$1.ardour" | sed 's/.*state-dir="\([^"]*\)"/\1/' | head -1)
    local ttl
    ttl=$(find "$work/out/session/plugins" -path "*/$dir/state.ttl" | head -1)
    [ -n "$ttl" ] || { echo "no LV2 state for the snapshot $1" >&2; return 1; }
    python3 "$here/lv2_state_values.py" "$ttl"
}

status=0
for step in insert preset tweak reopen; do
    snapshot=$step; [ $step = reopen ] && snapshot=tweak
    running=$(running_values "$snapshot") || { status=1; continue; }
    mismatches=0
    while IFS=$'\t' read -r id control; do
        value=$(awk -F'\t' -v id="$id" '$1 == id { print $2 }' <<<"$running")
        if ! python3 -c "import sys; sys.exit(0 if abs(float('$control') - float('$value')) <= 1e-4 * max(1.0, abs(float('$value'))) else 1)" 2> /dev/null; then
            mismatches=$((mismatches + 1))
            printf '  %-8s %-13s plays %-12s Ardour shows %s\n' "$step" "$id" "$value" "$control"
        fi
    done < "$work/out/$step.controls"
    # The port values the snapshot keeps, which a reopened session plays.
    while IFS=$'\t' read -r id value; do
        saved=$(grep -o "<Port symbol=\"$id\" value=\"[^\"]*\"" "$work/out/session/$snapshot.ardour" | sed 's/.*value="\([^"]*\)"/\1/' | head -1)
        if ! python3 -c "import sys; sys.exit(0 if abs(float('$saved') - float('$value')) <= 1e-4 * max(1.0, abs(float('$value'))) else 1)" 2> /dev/null; then
            mismatches=$((mismatches + 1))
            printf '  %-8s %-13s plays %-12s the session saved %s\n' "$step" "$id" "$value" "${saved:-nothing}"
        fi
    done <<<"$running"
    printf '%-8s controls: %s\n' "$step" "$([ $mismatches -eq 0 ] && echo "every one reads the running value" || echo "$mismatches differ")"
    [ $mismatches -eq 0 ] || status=1

    [ -f "$work/out/$step.wav" ] || continue # one export per Ardour run: the last step and the reopened session
    ref="$work/$step.ref.wav"
    case $step in
        insert) args=() ;;
        preset) args=(--preset "$program") ;;
        *) args=(--preset "$program" --set "masterVolume=$master_db") ;;
    esac
    "$render" "$work/out/input.wav" "$ref" --block 512 "${args[@]}" > /dev/null || { status=1; continue; }
    printf '%-8s export:   ' "$step"
    python3 "$here/compare_wav.py" "$work/out/$step.wav" "$ref" || status=1
done
exit $status
