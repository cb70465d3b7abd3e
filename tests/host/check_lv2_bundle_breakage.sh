#!/usr/bin/env bash
# Proves that check_lv2_bundle.sh notices what it is there to notice: it must pass on the
# built bundle and fail on each copy broken by one of the edits below, each an edit a
# careless change to the Turtle writer could make.
#   check_lv2_bundle_breakage.sh BUNDLE URI PRODUCT_NAME RENDERER
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bundle=$1
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bash "$here/check_lv2_bundle.sh" "$bundle" "$@" > "$work/intact.log" 2>&1 || {
    echo "the intact bundle fails the checks:"; cat "$work/intact.log"; exit 1
}

# name|perl substitution on dsp.ttl (the whole file as one string)
breakages=(
    'filed under doap:Project|s/lv2:DistortionPlugin/doap:Project/'
    'a class beside Distortion|s/(a lv2:Plugin , lv2:DistortionPlugin)/$1 , doap:Project/'
    'urid:map required|s/lv2:optionalFeature lv2:hardRTCapable , urid:map ,/lv2:requiredFeature urid:map ;\n\tlv2:optionalFeature lv2:hardRTCapable ,/'
    'the atom input not optional|s/(lv2:name "In" ;\n)\t\tlv2:portProperty lv2:connectionOptional ;\n/$1/'
    'enabled shown on generic controls|s/(lv2:symbol "enabled" ;[^\]]*?) , pprop:notOnGUI/$1/s'
    'freeWheeling without its designation|s/\t\tlv2:designation lv2:freeWheeling ;\n//'
    'latency shown on generic controls|s/(lv2:symbol "latency" ;[^\]]*?) , pprop:notOnGUI/$1/s'
)

status=0
for entry in "${breakages[@]}"; do
    name=${entry%%|*}; edit=${entry#*|}
    copy="$work/broken/$(basename "$bundle")"
    rm -rf "$work/broken"; mkdir -p "$work/broken"
    cp -r "$bundle" "$copy"
    perl -0pi -e "$edit" "$copy/dsp.ttl"
    if cmp -s "$bundle/dsp.ttl" "$copy/dsp.ttl"; then
        echo "$name: the edit matched nothing (the Turtle changed shape; update the edit)"; status=1; continue
    fi
    if bash "$here/check_lv2_bundle.sh" "$copy" "$@" > "$work/broken.log" 2>&1; then
        echo "$name: the checks pass on the broken copy"; status=1
    else
        echo "$name: caught ($(grep -v '^sord_validate' "$work/broken.log" | head -1))"
    fi
done
[ $status -eq 0 ] && echo "every broken copy fails the checks"
exit $status
