-- Run by ardour-check.sh through ardour7-lua, one export per run (Ardour 7.3's exporter
-- crashes now and then when one process exports many times), in one of three modes (SK_MODE):
--
-- record: records a few seconds of the dummy backend's pink noise on a stereo track of a
--   new session, saves it, and exports it as "input".
-- case: opens the recorded session, inserts the plug-in, makes the steps SK_STEPS the way
--   a user makes them (at once, or with engine cycles between them), saves the session as
--   the snapshot SK_CASE and exports "<case>-before".
-- reopen: opens the snapshot SK_SNAPSHOT as a user reopens a session (with SK_RESAVE=1
--   saves it again at once) and exports it as SK_EXPORT.
--
-- Other settings come from the environment: SK_WORK (output folder, which holds the
-- session) and SK_PRESET (export preset id). A step is "program=NAME", "param=INDEX/VALUE"
-- with the value normalised as Ardour shows it, or "wait=CYCLES".

local work = os.getenv ("SK_WORK")
local presetId = os.getenv ("SK_PRESET")
local mode = os.getenv ("SK_MODE")
local rate = 48000
local lead = rate -- a second of silence before the audio, so that parameter ramps settle on silence
local cycle = 512 -- the engine period set below, and the renderer's block in ardour-check.sh

local function export (name, finish)
    local ex = Session:simple_export ()
    assert (ex:set_preset (presetId), "the float WAV export preset is missing")
    ex:set_folder (work)
    ex:set_name (name)
    ex:set_range (0, finish)
    assert (ex:check_outputs (), "nothing to export")
    assert (ex:run_export (), "export of " .. name .. " failed")
    print ("exported " .. name)
end

local function sessionEnd ()
    local track = Session:route_by_name ("input"):to_track ()
    local region = nil
    for r in track:playlist ():region_list ():iter () do region = r end
    assert (region, "the session holds no recording")
    return region:position ():samples () + region:length ():samples () + rate / 2
end

local function applyStep (proc, step)
    local plugin = proc:to_insert ():plugin (0)
    local key, value = step:match ("^([^=]+)=(.*)$")
    if key == "program" then
        local preset = plugin:preset_by_label (value)
        assert (preset, "no program named " .. value)
        plugin:load_preset (preset)
    elseif key == "param" then
        local index, normalised = value:match ("^(%d+)/([%d%.]+)$")
        ARDOUR.LuaAPI.set_processor_param (proc, tonumber (index), tonumber (normalised))
    elseif key == "wait" then
        ARDOUR.LuaAPI.usleep (math.floor (tonumber (value) * cycle * 1000000 / rate))
    else
        error ("unknown step " .. step)
    end
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Pink Noise")
backend:set_buffer_size (cycle)

if mode == "record" then
    assert (create_session (work .. "/session", "check", rate), "could not create a session")
    local track = Session:new_audio_track (2, 2, nil, 1, "input", ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true):front ()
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
    Session:save_state ("", false, false, false, false, false)
    export ("input", sessionEnd ())
    close_session ()
elseif mode == "case" then
    -- The recorded session, a plug-in inserted and the case's steps made, saved as a
    -- snapshot of the case's name.
    local name = os.getenv ("SK_CASE")
    assert (load_session (work .. "/session", "check"), "could not open the recorded session")
    local track = Session:route_by_name ("input"):to_track ()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tavernik Skarnel", ARDOUR.PluginType.VST3, "")
    assert (not proc:isnil (), "the plug-in is not known to Ardour (scan it first)")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not insert the plug-in")
    for step in os.getenv ("SK_STEPS"):gmatch ("[^,]+") do
        applyStep (proc, step)
    end
    Session:save_state (name, false, false, false, false, false)
    export (name .. "-before", sessionEnd ())
    close_session ()
elseif mode == "reopen" then
    local snapshot = os.getenv ("SK_SNAPSHOT")
    assert (load_session (work .. "/session", snapshot), "could not open the snapshot " .. snapshot)
    if os.getenv ("SK_RESAVE") == "1" then
        Session:save_state (snapshot, false, false, false, false, false)
    end
    export (os.getenv ("SK_EXPORT"), sessionEnd ())
    close_session ()
else
    error ("SK_MODE is record, case or reopen")
end
