-- Drives Ardour's own VST3 host headless, one phase per process (BRINDLE_ARDOUR_PHASE):
--   "build":   a bus with a sine generator feeds Brindle; the session is exported, the
--              output gain is set through the host and the session exported again, then
--              saved and closed;
--   "restore": a new process loads the saved session, so the plug-in's state makes the
--              round trip through the host's project file, reads the gain back and exports.
-- Each phase prints "DONE <phase>" as its last act, after the session has closed: a run
-- that does not print it did not get through.

local dir = os.getenv ("BRINDLE_SESSION_DIR")
local out = os.getenv ("BRINDLE_EXPORT_DIR")
local phase = os.getenv ("BRINDLE_ARDOUR_PHASE")
local exportSamples = 48000

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")

local function export (session, name)
  local e = session:simple_export ()
  e:set_name (name)
  e:set_folder (out)
  e:set_range (0, exportSamples)
  e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348")
  assert (e:run_export (), "export failed: " .. name)
  print ("EXPORTED", name)
end

local function gainControl (plug)
  for i = 0, plug:parameter_count () - 1 do
    local ctl, ok = plug:nth_parameter (i, true)
    if ok and plug:parameter_label (ctl) == "Output Gain" then return ctl end
  end
  error ("no parameter \"Output Gain\"")
end

-- The bus's insert that holds Brindle (the generator comes first).
local function brindleOn (route)
  local i = 0
  while true do
    local proc = route:nth_plugin (i)
    assert (not proc:isnil (), "the session lost the plug-in")
    if proc:to_insert ():plugin (0):name () == "Brindle" then return proc end
    i = i + 1
  end
end

local function build ()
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
  print ("LATENCY", fx:signal_latency ())
  local ctl = gainControl (plug)

  export (session, "default")
  ARDOUR.LuaAPI.set_processor_param (fx, ctl, 0.0)
  print ("GAIN_SET", (ARDOUR.LuaAPI.get_processor_param (fx, ctl, true)))
  export (session, "muted")

  assert (session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
end

local function restore ()
  local session = load_session (dir, "brindle")
  assert (session, "cannot load the session")
  local route = session:route_by_name ("FX")
  assert (not route:isnil (), "the session lost its bus")
  local fx = brindleOn (route)
  print ("GAIN_RESTORED", (ARDOUR.LuaAPI.get_processor_param (fx, gainControl (fx:to_insert ():plugin (0)), true)))
  export (session, "restored")
end

if phase == "build" then
  build ()
elseif phase == "restore" then
  restore ()
else
  error ("BRINDLE_ARDOUR_PHASE must be build or restore")
end

close_session ()
print ("DONE", phase)
quit ()
