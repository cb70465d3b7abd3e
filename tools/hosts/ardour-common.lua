-- Shared by the Ardour checks' scripts (loaded with dofile): the engine, the recorded
-- input and the export. Settings come from the environment: SK_WORK (output folder, which
-- holds the session) and SK_PRESET (export preset id).

local common = {}
common.work = os.getenv ("SK_WORK")
common.rate = 48000
common.lead = common.rate -- a second of silence first, so that parameter ramps settle on silence
common.cycle = 512         -- the engine period, and the renderer's block in the checks

function common.startEngine ()
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    backend:set_device_name ("Pink Noise")
    backend:set_buffer_size (common.cycle)
end

function common.waitCycles (n)
    ARDOUR.LuaAPI.usleep (math.floor (n * common.cycle * 1000000 / common.rate))
end

-- The end of the recording, and half a second more for the tails.
function common.sessionEnd ()
    local track = Session:route_by_name ("input"):to_track ()
    local region = nil
    for r in track:playlist ():region_list ():iter () do region = r end
    assert (region, "the session holds no recording")
    return region:position ():samples () + region:length ():samples () + common.rate / 2
end

function common.export (name)
    local ex = Session:simple_export ()
    assert (ex:set_preset (os.getenv ("SK_PRESET")), "the float WAV export preset is missing")
    ex:set_folder (common.work)
    ex:set_name (name)
    ex:set_range (0, common.sessionEnd ())
    assert (ex:check_outputs (), "nothing to export")
    assert (ex:run_export (), "export of " .. name .. " failed")
    print ("exported " .. name)
end

-- A new session "check" whose stereo track "input" holds a few seconds of the dummy
-- backend's pink noise, a second into the timeline; saved, and exported as "input".
function common.recordInput ()
    assert (create_session (common.work .. "/session", "check", common.rate), "could not create a session")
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
    region:set_position (Temporal.timepos_t (common.lead))
    Session:save_state ("", false, false, false, false, false)
    common.export ("input")
    close_session ()
end

-- The parameters' identifiers, by the host name Ardour gives each control: SK_IDS and
-- SK_NAMES hold the renderer's parameter list, in host order, separated by ";".
function common.parameterIds ()
    local ids, idByName = {}, {}
    for id in os.getenv ("SK_IDS"):gmatch ("[^;]+") do
        ids[#ids + 1] = id
    end
    local n = 0
    for name in os.getenv ("SK_NAMES"):gmatch ("[^;]+") do
        n = n + 1
        idByName[name] = ids[n]
    end
    return ids, idByName
end

-- Ardour's generic control for each parameter, by parameter identifier (Ardour names a
-- control after the parameter's host name).
function common.controlsById (proc)
    local _, idByName = common.parameterIds ()
    local controls = {}
    for _, p in ipairs (proc:to_automatable ():all_automatable_params ():table ()) do
        local c = proc:to_automatable ():automation_control (p, false)
        if not c:isnil () and idByName[c:name ()] then
            controls[idByName[c:name ()]] = c
        end
    end
    return controls
end

-- Writes what Ardour shows of each parameter to "<name>.controls" in the output folder:
-- a line per parameter, in host order, with its identifier, the value of Ardour's control
-- for it ("none" where Ardour shows no control) and, where asked, the value Ardour's
-- plug-in object reports (ARDOUR.LuaAPI.get_processor_param, by host index).
function common.dumpControls (proc, name, withPluginValues)
    local ids = common.parameterIds ()
    local controls = common.controlsById (proc)
    local out = assert (io.open (common.work .. "/" .. name .. ".controls", "w"))
    for index, id in ipairs (ids) do
        local control = controls[id]
        local line = string.format ("%s\t%s", id, tostring (control and control:get_value () or "none"))
        if withPluginValues then
            local value = ARDOUR.LuaAPI.get_processor_param (proc, index - 1, true)
            line = line .. "\t" .. tostring (value)
        end
        out:write (line .. "\n")
    end
    out:close ()
end

return common
