#!/usr/bin/env bash
# Checks the generated LV2 bundle with Debian's LV2 tools: the Turtle files validate
# against the LV2 schemas (apart from what JUCE's generator writes and the project cannot
# change), lv2info finds the plug-in, and the eleven parameters are declared.
#   check_lv2_bundle.sh BUNDLE URI PRODUCT_NAME RENDERER
# The URI and the name come from the build; the parameter names from the renderer's
# --list-params, which prints the plug-in's own parameter table.
set -euo pipefail
bundle=$1
uri=$2
product=$3
renderer=$4
status=0

# 1. Schema validation. Each allowed kind comes from JUCE 7.0.5's Turtle generator:
#    - its factory presets store the program number under <URI:Program>, a property it
#      never declares (so: undefined, and without a label);
#    - it gives the plug-in doap:maintainer and doap:release without typing it doap:Project;
#    - its UI description names extension data and optional features that the schemas
#      only know as untyped URIs.
schemas=$(find /usr/lib/lv2 -name '*.ttl' | sort)
report=$(sord_validate $schemas "$bundle"/*.ttl 2>&1 || true)
errors=$(printf '%s\n' "$report" | awk '
    /^error:/ { if (block != "") print block; block = $0; next }
    /^Found / { next }
    { gsub(/^[ \t]+/, ""); if ($0 != "") block = block " | " $0 }
    END { if (block != "") print block }')
unexpected=$(printf '%s\n' "$errors" | grep -v '^$' \
    | grep -v -E "^error: Property <$uri:Program> has no label \| " \
    | grep -v -E "^error: Use of undefined property \| b[0-9]+ \| $uri:Program \| " \
    | grep -v -E "^error: Subject not in domain <http://usefulinc.com/ns/doap#Project> \| $uri \| http://usefulinc.com/ns/doap#(maintainer|release) " \
    | grep -v -E "^error: Object not in range <http://lv2plug.in/ns/lv2core#(ExtensionData|Feature)> \| $uri:UI \| " \
    || true)
if [ -n "$unexpected" ]; then
    echo "sord_validate reported errors the project must fix:"
    printf '%s\n' "$unexpected"
    status=1
fi
echo "sord_validate: $(printf '%s\n' "$errors" | grep -c '^error' || true) errors in all, of the generator kinds listed above unless reported"

# 2. lv2info finds the plug-in by its URI, with its name and the 22 factory presets.
info=$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri" 2>&1)
grep -q "Name: *$product" <<<"$info" || { echo "lv2info does not list the plug-in:"; echo "$info" | head; status=1; }
presets=$(awk '/Presets:/ { on = 1; sub(/.*Presets:/, "") } /Port 0:/ { on = 0 } on && NF { n++ } END { print n + 0 }' <<<"$info")
[ "$presets" -eq 22 ] || { echo "lv2info lists $presets presets, expected 22"; status=1; }

# 3. The eleven parameters, as lv2:Parameter with their labels (lv2info does not print these).
triples=$(sordi -i turtle -o ntriples "file://$(cd "$bundle" && pwd)/dsp.ttl" 2>/dev/null || true)
count=$(grep -c '<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter>' <<<"$triples" || true)
[ "$count" -eq 11 ] || { echo "dsp.ttl declares $count parameters, expected 11"; status=1; }
mapfile -t labels < <("$renderer" --list-params | awk -F'\t' 'NR > 1 && NF >= 7 { print $2 }')
[ "${#labels[@]}" -eq 11 ] || { echo "the renderer lists ${#labels[@]} parameters, expected 11"; status=1; }
for label in "${labels[@]}"; do
    grep -q "<http://www.w3.org/2000/01/rdf-schema#label> \"$label\"" <<<"$triples" || { echo "no parameter labelled \"$label\""; status=1; }
done

[ $status -eq 0 ] && echo "LV2 bundle checks passed"
exit $status
