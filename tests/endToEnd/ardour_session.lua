-- Drives Ardour's own VST3 host headless: a bus with a sine generator feeds Brindle,
-- the session is exported, a parameter is set through the host and exported again,
-- and the session is saved and reloaded so the plug-in state makes a round trip.
--
-- Every reference to a session object lives inside a function and is collected before
-- the session closes: Ardour frees what Lua still holds after the session is gone, and
-- that corrupts its heap.

local dir = os.getenv ("BRINDLE_SESSION_DIR")
local out = os.getenv ("BRINDLE_EXPORT_DIR")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")

local function export (session, name)
  local e = session:simple_export ()
  e:set_name (name)
  e:set_folder (out)
  e:set_range (0, 48000)
  e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348")
  assert (e:run_export (), "export failed")
end

local function gainControl (plug)
  for i = 0, plug:parameter_count () - 1 do
    local ctl, ok = plug:nth_parameter (i, true)
    if ok and plug:parameter_label (ctl) == "Output Gain" then return ctl end
  end
  return -1
end

local function buildAndExport ()
  local session = create_session (dir, "brindle", 48000)
  assert (session, "cannot create session")

  local bus = session:new_audio_route (2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order):front ()
  local gen = ARDOUR.LuaAPI.new_luaproc (session, "SinGen")
  assert (not gen:isnil (), "no SinGen")
  bus:add_processor_by_index (gen, 0, nil, true)

  local fx = ARDOUR.LuaAPI.new_plugin (session, "Brindle", ARDOUR.PluginType.VST3, "")
  assert (not fx:isnil (), "Brindle not found")
  bus:add_processor_by_index (fx, 1, nil, true)

  local plug = fx:to_insert ():plugin (0)
  print ("PARAMETERS", plug:parameter_count ())
  local ctl = gainControl (plug)
  print ("GAIN_CONTROL", ctl)

  export (session, "default")
  ARDOUR.LuaAPI.set_processor_param (fx, ctl, 0.0)
  print ("GAIN_SET", (ARDOUR.LuaAPI.get_processor_param (fx, ctl, true)))
  export (session, "muted")

  session:save_state ("", false, false, false, false, false)
  return ctl
end

local function reloadAndExport (ctl)
  local session = load_session (dir, "brindle")
  assert (session, "cannot reload session")
  local fx = session:route_by_name ("FX"):nth_plugin (0)
  print ("GAIN_RESTORED", (ARDOUR.LuaAPI.get_processor_param (fx, ctl, true)))
  export (session, "restored")
end

local ctl = buildAndExport ()
collectgarbage ()
close_session ()

reloadAndExport (ctl)
collectgarbage ()
close_session ()
quit ()
