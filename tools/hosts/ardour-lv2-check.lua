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

-- SK_IDS and SK_NAMES: the parameter identifiers and host names, from the renderer's
-- parameter list.
local ids = {}
for id in os.getenv ("SK_IDS"):gmatch ("[^;]+") do
    ids[#ids + 1] = id
end
local idByName = {}
local n = 0
for name in os.getenv ("SK_NAMES"):gmatch ("[^;]+") do
    n = n + 1
    idByName[name] = ids[n]
end

local function plugInsert ()
    return Session:route_by_name ("input"):nth_plugin (0)
end

-- Ardour's generic control for each parameter port, by parameter identifier: Ardour names
-- a control after its port's lv2:name, which is the parameter's host name (SK_NAMES, in the
-- order of SK_IDS).
local function controlsById (proc)
    local controls = {}
    for _, p in ipairs (proc:to_automatable ():all_automatable_params ():table ()) do
        local c = proc:to_automatable ():automation_control (p, false)
        if not c:isnil () and idByName[c:name ()] then
            controls[idByName[c:name ()]] = c
        end
    end
    return controls
end

local function dumpControls (step, ids)
    local controls = controlsById (plugInsert ())
    local out = assert (io.open (work .. "/" .. step .. ".controls", "w"))
    for _, id in ipairs (ids) do
        local control = controls[id]
        local controlValue = control and control:get_value () or "none"
        out:write (string.format ("%s\t%s\n", id, tostring (controlValue)))
    end
    out:close ()
end

local function step (name, ids)
    common.waitCycles (20)
    Session:save_state (name, false, false, false, false, false)
    dumpControls (name, ids)
end

if mode == "record" then
    common.recordInput ()
elseif mode == "session" then
    assert (load_session (work .. "/session", "check"), "could not open the recorded session")
    local track = Session:route_by_name ("input"):to_track ()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
    assert (not proc:isnil (), "Ardour does not know the LV2 build (LV2_PATH)")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not insert the plug-in")
    step ("insert", ids)

    local plugin = proc:to_insert ():plugin (0)
    local preset = plugin:preset_by_label (os.getenv ("SK_PROGRAM"))
    assert (preset, "Ardour lists no preset " .. os.getenv ("SK_PROGRAM"))
    plugin:load_preset (preset)
    step ("preset", ids)

    local master = controlsById (proc)["masterVolume"]
    assert (master, "Ardour shows no control for Master")
    master:set_value (tonumber (os.getenv ("SK_MASTER")), PBD.GroupControlDisposition.NoGroup)
    step ("tweak", ids)
    common.export ("tweak")
    close_session ()
elseif mode == "reopen" then
    assert (load_session (work .. "/session", "tweak"), "could not open the snapshot")
    common.waitCycles (20)
    dumpControls ("reopen", ids)
    common.export ("reopen")
    close_session ()
else
    error ("SK_MODE is record, session or reopen")
end
