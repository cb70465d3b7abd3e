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

return common
