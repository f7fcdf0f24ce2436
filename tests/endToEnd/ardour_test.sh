#!/usr/bin/env bash
# End-to-end check in a host that is not built on JUCE: Ardour scans the bundle, loads
# it, renders through it, sets a parameter and restores it from a saved session.
#   ardour_test.sh <path to Brindle.vst3> <the VST3 wrapper source compiled into it>
set -euo pipefail

bundle="$(realpath "$1")"
wrapper="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/vst3" "$work/exports"
cp -r "$bundle" "$work/vst3/"
# The scanner's cache is stamped in whole seconds: the bundle must look older than the scan.
find "$work/vst3" -exec touch -d '-1 minute' {} +

export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
export VST3_PATH="$work/vst3" BRINDLE_SESSION_DIR="$work/session" BRINDLE_EXPORT_DIR="$work/exports"
# No X display at all: with DISPLAY unset, JUCE inside the module would fall back to ":0.0"
# and could attach to an X server that another job runs there. No server can listen on a
# socket below /dev/null.
export DISPLAY=/dev/null/no-x-server:0

LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$work/vst3/Brindle.vst3" > "$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; echo "FAIL: the scanner could not load the module"; exit 1; }

# Ardour 7.3's headless session host aborts now and then with a corrupted heap while it
# frees its export objects, with any JUCE-built VST3 plug-in in the session (a minimal
# pass-through JUCE plug-in does it too, in about one run in five). A run that did not
# get through is run again; every attempt is printed.
for attempt in 1 2 3 4 5; do
    rm -rf "$work/session" "$work/exports"/*
    timeout 300 ardour7-lua "$here/ardour_session.lua" > "$work/session.log" 2>&1 || true
    echo "---- Ardour session, attempt $attempt"
    cat "$work/session.log"

    if grep -q "^GAIN_RESTORED" "$work/session.log" && [ -f "$work/exports/restored.wav" ]; then
        break
    fi
done

# Ardour activates buses on an active plug-in, which JUCE's wrapper reports as a host
# fault (its only "jassert (! active)", looked up in the wrapper the module was built from);
# any other assertion is ours.
host_fault_line="$(grep -n 'jassert (! active);' "$wrapper" | head -n 1 | cut -d: -f1)"
[ -n "$host_fault_line" ] || { echo "FAIL: no host-fault assertion found in $wrapper"; exit 1; }

if grep "JUCE Assertion failure" "$work/session.log" | grep -v "juce_VST3_Wrapper.cpp:$host_fault_line\$" > /dev/null; then
    echo "FAIL: assertion inside the plug-in"
    exit 1
fi

grep -q "^PARAMETERS 124" "$work/session.log" || { echo "FAIL: expected 123 parameters and the bypass"; exit 1; }
grep -q "^GAIN_RESTORED 0" "$work/session.log" || { echo "FAIL: the parameter did not survive the session reload"; exit 1; }

python3 - "$work/exports" <<'PY'
import struct, sys, wave

def peak(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
        samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
        return max(abs(s) for s in samples) / 32768.0

folder = sys.argv[1]
default, muted, restored = (peak("%s/%s.wav" % (folder, n)) for n in ("default", "muted", "restored"))
print("peaks: default %.4f, muted %.6f, restored %.6f" % (default, muted, restored))

# Ardour's sine generator plays at -18 dBFS; Brindle at its defaults passes it unchanged.
if not 0.11 < default < 0.14:
    sys.exit("FAIL: the default render does not carry the generator's sine")
if muted > 0.001 or restored > 0.001:
    sys.exit("FAIL: the output gain set through the host did not mute the output")
PY

echo "PASS"
