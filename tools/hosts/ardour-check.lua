-- Run by ardour-check.sh through ardour7-lua: records a few seconds of the dummy backend's
-- pink noise on a stereo track, exports it as the input, then for each case inserts the
-- plug-in, selects a program and sets values the way a user would (at once, without
-- waiting for the engine), exports, and removes the plug-in again.
-- Settings come from the environment: SK_WORK (output folder), SK_PRESET (export preset id),
-- SK_PROGRAM (program name), SK_CASES ("name:param=value,...;name:..." with the values
-- normalised, as Ardour shows them).

local work = os.getenv ("SK_WORK")
local presetId = os.getenv ("SK_PRESET")
local programName = os.getenv ("SK_PROGRAM")
local cases = os.getenv ("SK_CASES")
local rate = 48000
local lead = rate -- a second of silence before the audio, so that parameter ramps settle on silence

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Pink Noise")
backend:set_buffer_size (512)
assert (create_session (work .. "/session", "check", rate), "could not create a session")

local track = Session:new_audio_track (2, 2, nil, 1, "input", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()

-- Record the input.
track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (3000000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1000000)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record (false, false)

local region = nil
for r in track:playlist ():region_list ():iter () do region = r end
assert (region, "nothing was recorded")
region:set_position (Temporal.timepos_t (lead))
local finish = lead + region:length ():samples () + rate / 2

local function export (name)
    local ex = Session:simple_export ()
    assert (ex:set_preset (presetId), "the float WAV export preset is missing")
    ex:set_folder (work)
    ex:set_name (name)
    ex:set_range (0, finish)
    assert (ex:check_outputs (), "nothing to export")
    assert (ex:run_export (), "export of " .. name .. " failed")
    print ("exported " .. name)
end

export ("input")

for case in cases:gmatch ("[^;]+") do
    local name, settings = case:match ("^([^:]+):?(.*)$")
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tavernik Skarnel", ARDOUR.PluginType.VST3, "")
    assert (not proc:isnil (), "the plug-in is not known to Ardour (scan it first)")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not insert the plug-in")

    local plugin = proc:to_insert ():plugin (0)
    local preset = plugin:preset_by_label (programName)
    assert (preset, "no program named " .. programName)
    plugin:load_preset (preset)
    for index, value in settings:gmatch ("(%d+)=([%d%.]+)") do
        ARDOUR.LuaAPI.set_processor_param (proc, tonumber (index), tonumber (value))
    end

    export (name)
    track:remove_processor (proc, nil, true)
end

Session:save_state ("", false, false, false, false, false)
close_session ()
