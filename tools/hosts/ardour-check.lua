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
-- save-preset: opens the recorded session, inserts the plug-in, makes the steps SK_STEPS,
--   writes what Ardour's controls show to "user-preset-saved.controls" and saves the
--   plug-in's settings as the user preset SK_USER_PRESET.
-- load-preset: opens the recorded session, inserts a fresh plug-in, makes the steps
--   SK_BEFORE (none: the load follows the insertion with no engine cycle between), loads
--   the user preset SK_USER_PRESET from Ardour's preset list, writes what Ardour shows of
--   every parameter to "<SK_EXPORT>.controls", waits some cycles, saves the session as the
--   snapshot SK_EXPORT and exports SK_EXPORT.
--
-- The reopen mode writes "<SK_EXPORT>.controls" too (see ardour-common.lua for the format).
-- Other settings come from the environment: SK_WORK (output folder, which holds the
-- session), SK_PRESET (export preset id), SK_COMMON (ardour-common.lua), SK_IDS and
-- SK_NAMES (the parameter list). A step is "program=NAME", "param=INDEX/VALUE" with the
-- value normalised as Ardour shows it, or "wait=CYCLES".

local common = dofile (os.getenv ("SK_COMMON"))
local work = common.work
local mode = os.getenv ("SK_MODE")

-- Engine cycles after a load or a reopening before Ardour's view is read or saved.
local settleCycles = 10

local function steps (text)
    return (text or ""):gmatch ("[^,]+")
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
        common.waitCycles (tonumber (value))
    else
        error ("unknown step " .. step)
    end
end

-- The recorded session with a fresh plug-in on its track.
local function insertPlugin ()
    assert (load_session (work .. "/session", "check"), "could not open the recorded session")
    local track = Session:route_by_name ("input"):to_track ()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tavernik Skarnel", ARDOUR.PluginType.VST3, "")
    assert (not proc:isnil (), "the plug-in is not known to Ardour (scan it first)")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not insert the plug-in")
    return proc
end

common.startEngine ()

if mode == "record" then
    common.recordInput ()
elseif mode == "case" then
    -- The recorded session, a plug-in inserted and the case's steps made, saved as a
    -- snapshot of the case's name.
    local name = os.getenv ("SK_CASE")
    local proc = insertPlugin ()
    for step in steps (os.getenv ("SK_STEPS")) do
        applyStep (proc, step)
    end
    Session:save_state (name, false, false, false, false, false)
    common.export (name .. "-before")
    close_session ()
elseif mode == "reopen" then
    local snapshot = os.getenv ("SK_SNAPSHOT")
    assert (load_session (work .. "/session", snapshot), "could not open the snapshot " .. snapshot)
    if os.getenv ("SK_RESAVE") == "1" then
        Session:save_state (snapshot, false, false, false, false, false)
    end
    common.waitCycles (settleCycles)
    common.dumpControls (Session:route_by_name ("input"):nth_plugin (0), os.getenv ("SK_EXPORT"), true)
    common.export (os.getenv ("SK_EXPORT"))
    close_session ()
elseif mode == "save-preset" then
    local proc = insertPlugin ()
    for step in steps (os.getenv ("SK_STEPS")) do
        applyStep (proc, step)
    end
    common.waitCycles (4)
    common.dumpControls (proc, "user-preset-saved", true)
    local saved = proc:to_insert ():plugin (0):save_preset (os.getenv ("SK_USER_PRESET"))
    assert (saved and saved.valid, "the user preset was not saved")
    print ("saved user preset " .. saved.label)
    close_session ()
elseif mode == "load-preset" then
    local proc = insertPlugin ()
    for step in steps (os.getenv ("SK_BEFORE")) do
        applyStep (proc, step)
    end
    local plugin = proc:to_insert ():plugin (0)
    local preset = plugin:preset_by_label (os.getenv ("SK_USER_PRESET"))
    assert (preset, "Ardour does not list the user preset " .. os.getenv ("SK_USER_PRESET"))
    assert (plugin:load_preset (preset), "Ardour could not load the user preset")
    print ("loaded user preset " .. preset.label)
    local name = os.getenv ("SK_EXPORT")
    common.dumpControls (proc, name, true)
    common.waitCycles (settleCycles)
    Session:save_state (name, false, false, false, false, false)
    common.export (name)
    close_session ()
else
    error ("SK_MODE is record, case, reopen, save-preset or load-preset")
end
