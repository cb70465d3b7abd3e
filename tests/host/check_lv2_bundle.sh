#!/usr/bin/env bash
# Checks the generated LV2 bundle with Debian's LV2 tools: the Turtle files validate
# against the LV2 schemas with no error, lv2info finds the plug-in and its presets and
# files it under "Distortion Plugin", the ports earlier builds had are unchanged, it requires no
# feature, the host-only ports are kept from generic controls, every parameter is an
# input control port with the range, unit and kind generic hosts show, and every preset
# sets every port as a float.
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

# 2. lv2info finds the plug-in by its URI, with its name, its maker and every factory
#    preset. It sees the LV2 schemas, as hosts do on a machine with lv2-dev installed (they
#    name the plug-in classes, and give doap:Project labels of their own), and no other
#    plug-in: a private folder holds links to those bundles and ours.
lv2_path=$(mktemp -d)
trap 'rm -rf "$lv2_path"' EXIT
ln -s "$(cd "$bundle" && pwd)" "$lv2_path/"
for schema in $(dpkg -L "lv2-dev:$(dpkg --print-architecture)" | grep '\.lv2$'); do ln -s "$schema" "$lv2_path/"; done
info=$(LV2_PATH="$lv2_path" lv2info "$uri" 2>&1)
[ -n "$info" ] || status=1
grep -q "Name: *$product" <<<"$info" || { echo "lv2info does not list the plug-in:"; echo "$info" | head; status=1; }
grep -q "Author: *[^ ]" <<<"$info" || { echo "lv2info names no maker"; status=1; }
presets=$(awk '/Presets:/ { on = 1; sub(/.*Presets:/, "") } /Port 0:/ { on = 0 } on && NF { n++ } END { print n + 0 }' <<<"$info")
[ "$presets" -eq "$expected_presets" ] || { echo "lv2info lists $presets presets, expected $expected_presets"; status=1; }

# The Turtle as N-Triples, one statement a line; blank nodes get labels of their own.
triples() { sordi -i turtle -o ntriples "file://$(cd "$bundle" && pwd)/$1" 2>/dev/null || true; }
dsp=$(triples dsp.ttl)
manifest=$(triples manifest.ttl)
lv2=http://lv2plug.in/ns/lv2core
xsd=http://www.w3.org/2001/XMLSchema
# Every port's statements, read once into tables by port index (the checks ask hundreds of
# times, and a grep through the whole Turtle each time costs seconds): the blank node of
# each port, each "index predicate object" it states, and the first literal's text for
# each "index predicate".
declare -A node_of port_statement port_literal
while IFS=$'\t' read -r kind key value; do
    case $kind in
        node) node_of[$key]=$value ;;
        statement) port_statement[$key]=1 ;;
        literal) [ -n "${port_literal[$key]+set}" ] || port_literal[$key]=$value ;;
    esac
done < <(awk -v index_predicate="<$lv2#index>" '
    { lines[NR] = $0 }
    $2 == index_predicate { value = $3; gsub(/^"|"\^\^.*$/, "", value); index_of[$1] = value }
    END {
        for (node in index_of) printf "node\t%s\t%s\n", index_of[node], node
        for (n = 1; n <= NR; n++) {
            split(lines[n], f, " ")
            if (!(f[1] in index_of)) continue
            object = lines[n]; sub(/^[^ ]+ [^ ]+ /, "", object); sub(/ \.$/, "", object)
            printf "statement\t%s %s %s\t\n", index_of[f[1]], f[2], object
            if (object ~ /^"/) { text = object; sub(/^"/, "", text); sub(/".*$/, "", text); printf "literal\t%s %s\t%s\n", index_of[f[1]], f[2], text }
        }
    }' <<<"$dsp")
port_node() { echo "${node_of[$1]:-}"; }
port_has() { # port_has INDEX PREDICATE OBJECT
    [ -n "${port_statement[$1 <$2> $3]:-}" ]
}
port_value() { # port_value INDEX PREDICATE: the literal's text
    echo "${port_literal[$1 <$2>]:-}"
}

# 3. The ports earlier builds had, by index and symbol: sessions find them by symbol.
fixed=(audio_in_1 audio_in_2 audio_out_1 audio_out_2 in out latency freeWheeling enabled)
for i in "${!fixed[@]}"; do
    port_has "$i" "$lv2#symbol" "\"${fixed[$i]}\"" || { echo "port $i is not \"${fixed[$i]}\""; status=1; }
done

# 3b. What hosts file it under, what they must offer it, and what they keep out of a
#     user's view. lilv takes the first type it knows as a plug-in class for the class,
#     so the plug-in has no type but lv2:Plugin and its class (doap:Project, with the
#     schemas installed, is a class too, labelled in another language). It requires no
#     feature (simple hosts such as lv2apply and lv2bench offer none), takes urid:map and
#     the options when offered, and lets hosts leave the atom ports unconnected. The ports
#     only a host sets carry their designation and pprop:notOnGUI.
rdf_type=http://www.w3.org/1999/02/22-rdf-syntax-ns#type
types=$(grep -F "<$uri> <$rdf_type> " <<<"$dsp" | sed 's/.* <\([^>]*\)> \.$/\1/' | sort | tr '\n' ' ')
[ "$types" = "$lv2#DistortionPlugin $lv2#Plugin " ] || { echo "the plug-in's types: ${types:-none}; expected lv2:Plugin and lv2:DistortionPlugin"; status=1; }
class=$(grep -m1 'Class:' <<<"$info" | sed 's/.*Class: *//')
[ "$class" = "Distortion Plugin" ] || { echo "lv2info files it under \"$class\", not \"Distortion Plugin\""; status=1; }
if grep -F "<$uri> <$lv2#requiredFeature> " <<<"$dsp"; then echo "the plug-in requires a feature"; status=1; fi
for feature in http://lv2plug.in/ns/ext/urid#map http://lv2plug.in/ns/ext/options#options; do
    grep -qF "<$uri> <$lv2#optionalFeature> <$feature> ." <<<"$dsp" || { echo "$feature is not an optional feature"; status=1; }
done
for i in 4 5; do
    port_has $i "$lv2#portProperty" "<$lv2#connectionOptional>" || { echo "atom port $i: not connectionOptional"; status=1; }
done
pprop=http://lv2plug.in/ns/ext/port-props
host_only=(6:latency 7:freeWheeling 8:enabled)
for entry in "${host_only[@]}"; do
    i=${entry%%:*}; designation=${entry#*:}
    port_has $i "$lv2#designation" "<$lv2#$designation>" || { echo "port $i is not lv2:$designation"; status=1; }
    port_has $i "$lv2#portProperty" "<$pprop#notOnGUI>" || { echo "port $i ($designation): no pprop:notOnGUI"; status=1; }
done

# 4. One input control port per parameter, in the renderer's order, with its symbol, name,
#    range and kind; default = the first factory preset (what a new instance plays); new
#    ports optional, so hosts of an earlier build still load it. The plug-in declares no
#    property-style parameters any more.
ids=(); names=()
while IFS=$'\t' read -r id name _; do ids+=("$id"); names+=("$name"); done < <("$renderer" --list-params | awk -F'\t' 'NR > 1 && NF >= 7')
[ "${#ids[@]}" -eq "$expected_parameters" ] || { echo "the renderer lists ${#ids[@]} parameters, expected $expected_parameters"; status=1; }
# From the tests' own table: each parameter's "start end interval" and the first preset's
# value (its default for a parameter outside the bank's columns), in host order.
mapfile -t table < <(python3 - "$expected_table" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
number = lambda s: float(s.strip().rstrip("f"))
block = lambda name: text[text.index(name + "[] = {"):].split("\n};", 1)[0]
params = re.findall(r'\{ "(\w+)",\s*"[^"]*",([^}]*)\}', block("parameters"))
first = re.search(r'\{ "[^"]*",([^}]*)\}', block("presets")).group(1).split(",")
first = [1.0 if v.strip() == "true" else 0.0 if v.strip() == "false" else number(v) for v in first]
columns = re.findall(r'"(\w+)"', text[text.index("presetColumns[] = {"):].split("};", 1)[0])
for pid, fields in params:
    f = [number(v) for v in fields.split(",")[:5]]
    value = first[columns.index(pid)] if pid in columns else f[4]
    print("%s %g %g %g %r" % (pid, f[0], f[1], f[2], value))
PY
)
same() { # same A B: equal numbers, within a millionth of B (at least of 1)
    awk -v a="$1" -v b="$2" 'BEGIN { if (a !~ /^-?[0-9.eE+-]+$/) exit 1; d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(d <= 1e-6 * (m > 1 ? m : 1)) }'
}
for i in "${!ids[@]}"; do
    index=$((9 + i)); id=${ids[$i]}
    read -r table_id start end interval first_value <<<"${table[$i]}"
    [ "$table_id" = "$id" ] || { echo "the renderer's parameter $i is $id, the tests' table says $table_id"; status=1; }
    port_has $index "$lv2#symbol" "\"$id\"" || { echo "port $index is not \"$id\""; status=1; continue; }
    port_has $index "$lv2#name" "\"${names[$i]}\"" || { echo "$id: not named \"${names[$i]}\""; status=1; }
    port_has $index http://www.w3.org/1999/02/22-rdf-syntax-ns#type "<$lv2#ControlPort>" \
        && port_has $index http://www.w3.org/1999/02/22-rdf-syntax-ns#type "<$lv2#InputPort>" || { echo "$id: not an input control port"; status=1; }
    port_has $index "$lv2#portProperty" "<$lv2#connectionOptional>" || { echo "$id: not connectionOptional"; status=1; }
    same "$(port_value $index "$lv2#minimum")" "$start" || { echo "$id: minimum is not $start"; status=1; }
    same "$(port_value $index "$lv2#maximum")" "$end" || { echo "$id: maximum is not $end"; status=1; }
    same "$(port_value $index "$lv2#default")" "$first_value" || { echo "$id: default is not the first preset's $first_value"; status=1; }
    is_switch=0; [ "$start $end $interval" = "0 1 1" ] && is_switch=1
    toggled=0; port_has $index "$lv2#portProperty" "<$lv2#toggled>" && toggled=1
    [ $toggled -eq $is_switch ] || { echo "$id: lv2:toggled is $toggled, expected $is_switch"; status=1; }
done
# Units, logarithmic and integer exactly where they belong.
units=http://lv2plug.in/ns/extensions/units
expect_only() { # expect_only PREDICATE OBJECT SYMBOL...: the ports that have it, among the parameters
    local predicate=$1 object=$2; shift 2
    local have=()
    for i in "${!ids[@]}"; do port_has $((9 + i)) "$predicate" "$object" && have+=("${ids[$i]}"); done
    [ "${have[*]}" = "$*" ] || { echo "$object on: ${have[*]:-none}; expected: $*"; status=1; }
}
expect_only "$units#unit" "<$units#hz>" filterCutoff
expect_only "$units#unit" "<$units#db>" masterVolume
expect_only "$lv2#portProperty" "<$pprop#logarithmic>" filterCutoff
expect_only "$lv2#portProperty" "<$lv2#integer>" filterCutoff
# The program port: hidden, integer, one scale point per preset.
program=$((9 + ${#ids[@]}))
port_has $program "$lv2#symbol" '"program"' || { echo "port $program is not \"program\""; status=1; }
for property in "$lv2#integer" "$lv2#enumeration" "$pprop#notOnGUI" "$pprop#notAutomatic" "$lv2#connectionOptional"; do
    port_has $program "$lv2#portProperty" "<$property>" || { echo "program: no $property"; status=1; }
done
points=$(grep -c "^$(port_node $program) <$lv2#scalePoint> " <<<"$dsp" || true)
[ "$points" -eq "$expected_presets" ] || { echo "program: $points scale points, expected $expected_presets"; status=1; }
[ -z "$(port_node $((program + 1)))" ] || { echo "a port after the program port"; status=1; }
if grep -q "<$lv2#Parameter>\|ns/ext/patch#writable>\|ns/ext/patch#readable>" <<<"$dsp"; then
    echo "dsp.ttl still declares property-style parameters"; status=1
fi
minor=$(grep "<$lv2#minorVersion>" <<<"$dsp" | sed 's/.*"\([0-9]*\)".*/\1/')
[ "${minor:-0}" -gt 1 ] || { echo "lv2:minorVersion is ${minor:-missing}: it must rise above the property-based build's 1"; status=1; }

# 5. Every factory preset has a comment (hosts such as Ardour 7 take presets without one for
#    the user's own) and one value for each of the parameter ports and the program port,
#    each typed as a float: Ardour ignores preset values that arrive as integers.
commented=$(grep -c ':preset[0-9]*> <http://www.w3.org/2000/01/rdf-schema#comment> "' <<<"$manifest" || true)
[ "$commented" -eq "$expected_presets" ] || { echo "$commented of the $expected_presets presets have a comment"; status=1; }
pset=http://lv2plug.in/ns/ext/presets
values=$(grep "<$pset#value> " <<<"$manifest")
per_preset=$((expected_parameters + 1))
[ "$(wc -l <<<"$values")" -eq $((expected_presets * per_preset)) ] || { echo "$(wc -l <<<"$values") preset values, expected $((expected_presets * per_preset))"; status=1; }
if grep -v "\^\^<$xsd#float> \.$" <<<"$values" | grep -q .; then
    echo "preset values not typed as floats:"; grep -v "\^\^<$xsd#float> \.$" <<<"$values" | head -3; status=1
fi
for p in $(seq 1 "$expected_presets"); do
    n=$(grep -c "^<$uri:preset$p> <$lv2#port> " <<<"$manifest" || true)
    [ "$n" -eq $per_preset ] || { echo "preset $p sets $n ports, expected $per_preset"; status=1; }
done

# 6. The user interface, when the build made one: its own binary, a notification for each
#    control port it shows (the parameters and the program), no access to the plug-in instance.
if [ -f "$bundle/ui.ttl" ]; then
    ui=$(triples ui.ttl)
    uins=http://lv2plug.in/ns/extensions/ui
    notified=$(grep -c "<$uins#portNotification>" <<<"$ui" || true)
    [ "$notified" -eq $((expected_parameters + 1)) ] || { echo "ui.ttl: $notified port notifications, expected $((expected_parameters + 1))"; status=1; }
    [ -f "$bundle/lib$product UI.so" ] || { echo "ui.ttl names a user interface binary the bundle lacks"; status=1; }
    if grep -q "instance-access" <<<"$ui"; then echo "the user interface asks for the plug-in instance"; status=1; fi
fi

# 7. Only the plug-in's entry point leaves the binary: a host may load the user interface
#    binary, with a framework copy of its own, into the same process.
exported=$(nm -D --defined-only "$bundle/lib$product.so" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | sort -u | tr '\n' ' ')
[ "$exported" = "lv2_descriptor " ] || { echo "the binary exports more than lv2_descriptor: ${exported:0:300}"; status=1; }

[ $status -eq 0 ] && echo "LV2 bundle checks passed"
exit $status
