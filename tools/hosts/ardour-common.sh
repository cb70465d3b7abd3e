# Shared by the Ardour checks (sourced, not run): finds Ardour and the renderer, makes a
# throw-away HOME with the export preset the checks use, and runs Ardour's Lua scripts.
#   source ardour-common.sh BUILD_DIR      sets: build, render, work, home, preset_id

if ! command -v ardour7-lua > /dev/null; then
    echo "Ardour 7 is not installed (Debian: apt install ardour); nothing checked."
    exit 0
fi
build="$(cd "$1" && pwd)" || exit 2
render="$build/tools/skarnel-render"
[ -x "$render" ] || { echo "no skarnel-render under $build: build first"; exit 2; }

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
        env SK_WORK="$work/out" SK_PRESET="$preset_id" SK_COMMON="$here/ardour-common.lua" HOME="$home" "$@" \
            timeout "${SKARNEL_ARDOUR_TIMEOUT:-300}" ardour7-lua "$script" > "$work/ardour.log" 2>&1
        [ -e "$expect" ] && return 0
        echo "Ardour run $attempt gave no $(basename "$expect"); retrying"
    done
    echo "Ardour never wrote $(basename "$expect"); its last log:"
    tail -20 "$work/ardour.log"
    return 1
}
