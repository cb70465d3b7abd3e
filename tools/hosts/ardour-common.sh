# Shared by the Ardour checks (sourced, not run): finds Ardour and the renderer, makes a
# throw-away HOME with the export preset the checks use, and runs Ardour's Lua scripts.
#   source ardour-common.sh BUILD_DIR      sets: build, render, ids, names, work, home, preset_id

if ! command -v ardour7-lua > /dev/null; then
    echo "Ardour 7 is not installed (Debian: apt install ardour); nothing checked."
    exit 0
fi
build="$(cd "$1" && pwd)" || exit 2
render="$build/tools/skarnel-render"
[ -x "$render" ] || { echo "no skarnel-render under $build: build first"; exit 2; }

# The parameters' identifiers and host names, in host order, for the scripts' control dumps.
ids=$("$render" --list-params | awk -F'\t' 'NR > 1 && NF >= 7 { printf "%s%s", sep, $1; sep = ";" }')
names=$("$render" --list-params | awk -F'\t' 'NR > 1 && NF >= 7 { printf "%s%s", sep, $2; sep = ";" }')

work="$(mktemp -d)"
if [ "${SKARNEL_KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
home="$work/home"
mkdir -p "$home/.config/ardour7/export" "$work/out"

# 32-bit float WAV without dither or normalisation (the format is one Ardour ships).
preset_id=6b0c3e52-2f8e-4d8a-9a3c-5b8f3f1d7e21
cat > "$home/.config/ardour7/export/skarnel-check.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset_id" name="Skarnel check">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
</ExportPreset>
PRESET

# run_ardour SCRIPT OUTPUT VAR=VALUE...: runs the Lua script with the settings given (each
# run ended after SKARNEL_ARDOUR_TIMEOUT seconds, 300 unless set), up to three times, until
# OUTPUT exists (Ardour 7.3's headless session teardown and its
# exporter crash now and then; what counts is the files written, not the exit code).
run_ardour() {
    local script=$1 expect=$2
    shift 2
    for attempt in 1 2 3; do
        env SK_WORK="$work/out" SK_PRESET="$preset_id" SK_COMMON="$here/ardour-common.lua" HOME="$home" \
            SK_IDS="$ids" SK_NAMES="$names" "$@" \
            timeout "${SKARNEL_ARDOUR_TIMEOUT:-300}" ardour7-lua "$script" > "$work/ardour.log" 2>&1
        [ -e "$expect" ] && return 0
        echo "Ardour run $attempt gave no $(basename "$expect"); retrying"
    done
    echo "Ardour never wrote $(basename "$expect"); its last log:"
    tail -20 "$work/ardour.log"
    return 1
}

# controls_match LABEL FILE EXPECTED: every value in FILE (a .controls dump: the control's
# value and, where dumped, the plug-in object's) equals the control's value for the same
# parameter in EXPECTED; prints each that differs.
controls_match() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
label, got, expected = sys.argv[1:]
want = {f[0]: f[1] for f in (l.rstrip("\n").split("\t") for l in open(expected)) if len(f) > 1}
differ = 0
for fields in (l.rstrip("\n").split("\t") for l in open(got)):
    for kind, value in zip(("control", "plug-in"), fields[1:]):
        ok = value != "none" and abs(float(value) - float(want[fields[0]])) <= 1e-6
        if not ok:
            differ += 1
            print(f"  {label}: {fields[0]:<13} {kind} reads {value}, the preset holds {want[fields[0]]}")
print(f"{label + ' controls:':<34} {'every one reads the preset' if differ == 0 else f'{differ} differ'}")
sys.exit(1 if differ else 0)
PY
}
