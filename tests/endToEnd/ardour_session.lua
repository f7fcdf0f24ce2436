-- Drives Ardour's own VST3 host headless: a bus with a sine generator feeds Brindle,
-- the session is exported, a parameter is set through the host and exported again,
-- and the session is saved and reloaded so the plug-in state makes a round trip.
local dir = os.getenv ("BRINDLE_SESSION_DIR")
local out = os.getenv ("BRINDLE_EXPORT_DIR")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")

s = create_session (dir, "brindle", 48000)
assert (s, "cannot create session")

local bus = s:new_audio_route (2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order):front ()
local gen = ARDOUR.LuaAPI.new_luaproc (s, "SinGen")
assert (not gen:isnil (), "no SinGen")
bus:add_processor_by_index (gen, 0, nil, true)

local fx = ARDOUR.LuaAPI.new_plugin (s, "Brindle", ARDOUR.PluginType.VST3, "")
assert (not fx:isnil (), "Brindle not found")
bus:add_processor_by_index (fx, 1, nil, true)

local plug = fx:to_insert ():plugin (0)
print ("PARAMETERS", plug:parameter_count ())

local gain_ctl = -1
for i = 0, plug:parameter_count () - 1 do
  local ctl, ok = plug:nth_parameter (i, true)
  if ok and plug:parameter_label (ctl) == "Output Gain" then gain_ctl = ctl end
end
print ("GAIN_CONTROL", gain_ctl)

function export (name)
  local e = s:simple_export ()
  e:set_name (name)
  e:set_folder (out)
  e:set_range (0, 48000)
  e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348")
  assert (e:run_export (), "export failed")
end

export ("default")
ARDOUR.LuaAPI.set_processor_param (fx, gain_ctl, 0.0)
print ("GAIN_SET", (ARDOUR.LuaAPI.get_processor_param (fx, gain_ctl, true)))
export ("muted")

s:save_state ("", false, false, false, false, false)
close_session ()

s = load_session (dir, "brindle")
assert (s, "cannot reload session")
local bus2 = s:route_by_name ("FX")
local fx2 = bus2:nth_plugin (0)
print ("GAIN_RESTORED", (ARDOUR.LuaAPI.get_processor_param (fx2, gain_ctl, true)))
export ("restored")
close_session ()
quit ()
