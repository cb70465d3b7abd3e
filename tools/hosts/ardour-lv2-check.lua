-- Run by ardour-lv2-check.sh through ardour7-lua, in one of three modes (SK_MODE):
--
-- record: creates a session with a stereo track holding a few seconds of the dummy
--   backend's pink noise, and exports it as "input".
-- session: opens it, inserts the LV2 build, and walks a user's path: as inserted, the
--   program SK_PROGRAM chosen from Ardour's preset list, then Master set to SK_MASTER dB
--   through Ardour's own control. After each step it saves the session as a snapshot of
--   the step's name and writes what Ardour's controls hold to "<step>.controls"; it exports
--   the last step as "tweak" (one export per run: Ardour 7.3's exporter crashes now and
--   then when one process exports several times).
-- reopen: opens the snapshot "tweak" as a user reopens a session, writes "reopen.controls"
--   and exports "reopen".
--
-- A .controls file holds one line per plug-in parameter: its identifier and the value of
-- Ardour's generic control for it ("none" where Ardour shows no control).

local common = dofile (os.getenv ("SK_COMMON"))
local work = common.work
local uri = os.getenv ("SK_URI")
local mode = os.getenv ("SK_MODE")
common.startEngine ()

local function plugInsert ()
    return Session:route_by_name ("input"):nth_plugin (0)
end

local function step (name)
    common.waitCycles (20)
    Session:save_state (name, false, false, false, false, false)
    common.dumpControls (plugInsert (), name)
end

if mode == "record" then
    common.recordInput ()
elseif mode == "session" then
    assert (load_session (work .. "/session", "check"), "could not open the recorded session")
    local track = Session:route_by_name ("input"):to_track ()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
    assert (not proc:isnil (), "Ardour does not know the LV2 build (LV2_PATH)")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not insert the plug-in")
    step ("insert")

    local plugin = proc:to_insert ():plugin (0)
    local preset = plugin:preset_by_label (os.getenv ("SK_PROGRAM"))
    assert (preset, "Ardour lists no preset " .. os.getenv ("SK_PROGRAM"))
    plugin:load_preset (preset)
    step ("preset")

    local master = common.controlsById (proc)["masterVolume"]
    assert (master, "Ardour shows no control for Master")
    master:set_value (tonumber (os.getenv ("SK_MASTER")), PBD.GroupControlDisposition.NoGroup)
    step ("tweak")
    common.export ("tweak")
    close_session ()
elseif mode == "reopen" then
    assert (load_session (work .. "/session", "tweak"), "could not open the snapshot")
    common.waitCycles (20)
    common.dumpControls (plugInsert (), "reopen")
    common.export ("reopen")
    close_session ()
else
    error ("SK_MODE is record, session or reopen")
end
