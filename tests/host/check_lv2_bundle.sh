#!/usr/bin/env bash
# Checks the generated LV2 bundle with Debian's LV2 tools: the Turtle files validate
# against the LV2 schemas with no error, lv2info finds the plug-in and its presets, every
# parameter is declared, and they carry the units and toggles generic hosts show.
#   check_lv2_bundle.sh BUNDLE URI PRODUCT_NAME RENDERER
# The URI and the name come from the build; the parameter names from the renderer's
# --list-params, which prints the plug-in's own parameter table.
set -euo pipefail
bundle=$1
uri=$2
product=$3
renderer=$4
status=0

# How many parameters and presets there must be: counted in the tests' own independent
# table, not in the code under test.
expected_table="$(dirname "$0")/../support/ExpectedParameters.h"
rows_of() { awk -v table="$1" '$0 ~ table "\\[\\] = \\{" { on = 1; next } on && /^};/ { on = 0 } on && /^ *\{ "/ { n++ } END { print n + 0 }' "$expected_table"; }
expected_parameters=$(rows_of parameters)
expected_presets=$(rows_of presets)
[ "$expected_parameters" -gt 0 ] && [ "$expected_presets" -gt 0 ] || { echo "cannot read $expected_table"; exit 1; }

# 1. Schema validation against the LV2 standard's own schema bundles (those lv2-dev ships),
#    not every bundle under /usr/lib/lv2: other installed plug-ins have errors of their own.
# Qualified by this machine's architecture: with arm64 packages installed beside it for the
# cross build, the bare name is ambiguous.
schemas=$(dpkg -L "lv2-dev:$(dpkg --print-architecture)" | grep '\.ttl$' | sort)
report=$(sord_validate $schemas "$bundle"/*.ttl 2>&1 || true)
errors=$(printf '%s\n' "$report" | grep -c '^error' || true)
if [ "$errors" -ne 0 ]; then
    echo "sord_validate reports $errors errors:"
    printf '%s\n' "$report" | grep -v '^Found' | head -60
    status=1
else
    echo "sord_validate: no errors"
fi

# No empty links: an empty <> resolves to the file's own address.
if grep -n '<>' "$bundle"/*.ttl; then
    echo "the Turtle files hold empty links"
    status=1
fi

# 2. lv2info finds the plug-in by its URI, with its name and every factory preset.
info=$(LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" lv2info "$uri" 2>&1)
grep -q "Name: *$product" <<<"$info" || { echo "lv2info does not list the plug-in:"; echo "$info" | head; status=1; }
presets=$(awk '/Presets:/ { on = 1; sub(/.*Presets:/, "") } /Port 0:/ { on = 0 } on && NF { n++ } END { print n + 0 }' <<<"$info")
[ "$presets" -eq "$expected_presets" ] || { echo "lv2info lists $presets presets, expected $expected_presets"; status=1; }

# 3. Every parameter, as lv2:Parameter with their labels (lv2info does not print these).
triples=$(sordi -i turtle -o ntriples "file://$(cd "$bundle" && pwd)/dsp.ttl" 2>/dev/null || true)
count=$(grep -c '<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter>' <<<"$triples" || true)
[ "$count" -eq "$expected_parameters" ] || { echo "dsp.ttl declares $count parameters, expected $expected_parameters"; status=1; }
mapfile -t labels < <("$renderer" --list-params | awk -F'\t' 'NR > 1 && NF >= 7 { print $2 }')
[ "${#labels[@]}" -eq "$expected_parameters" ] || { echo "the renderer lists ${#labels[@]} parameters, expected $expected_parameters"; status=1; }
for label in "${labels[@]}"; do
    grep -q "<http://www.w3.org/2000/01/rdf-schema#label> \"$label\"" <<<"$triples" || { echo "no parameter labelled \"$label\""; status=1; }
done

# 4. What generic hosts need to present them: the units, and the switches as toggles (a
#    parameter whose range is atom:Bool); nothing of the kind on the other parameters.
units=http://lv2plug.in/ns/extensions/units
range=http://www.w3.org/2000/01/rdf-schema#range
atom=http://lv2plug.in/ns/ext/atom
expect() { # expect PARAMETER UNIT RANGE (UNIT "-" for none)
    local p=$1
    if [ "$2" != - ]; then
        grep -q "[:#/]$p> <$units#unit> <$units#$2> ." <<<"$triples" || { echo "$p: no unit $2"; status=1; }
    elif grep -q "[:#/]$p> <$units#unit>" <<<"$triples"; then
        echo "$p: has a unit, expected none"; status=1
    fi
    grep -q "[:#/]$p> <$range> <$atom#$3> ." <<<"$triples" || { echo "$p: range is not atom:$3"; status=1; }
}
expect tubeAmount   -  Float
expect mechAmount   -  Float
expect distEnable   -  Bool
expect filterCutoff hz Float
expect filterReso   -  Float
expect filterEnable -  Bool
expect compAmount   -  Float
expect phatMode     -  Bool
expect compEnable   -  Bool
expect masterVolume db Float
expect dryWet       -  Float

# 5. Every factory preset has a comment: hosts (Ardour 7) take presets without one for the
#    user's own.
mtriples=$(sordi -i turtle -o ntriples "file://$(cd "$bundle" && pwd)/manifest.ttl" 2>/dev/null || true)
commented=$(grep -c ':preset[0-9]*> <http://www.w3.org/2000/01/rdf-schema#comment> "' <<<"$mtriples" || true)
[ "$commented" -eq 22 ] || { echo "$commented of the 22 presets have a comment"; status=1; }

[ $status -eq 0 ] && echo "LV2 bundle checks passed"
exit $status
