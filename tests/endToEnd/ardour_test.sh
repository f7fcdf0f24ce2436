#!/usr/bin/env bash
# End-to-end check in a host that is not built on JUCE: Ardour scans the bundle, loads it,
# renders through it, sets a parameter through the host, saves the session, and a second
# Ardour process restores the plug-in from the saved session and renders again.
#   ardour_test.sh <path to Brindle.vst3> <the VST3 wrapper source compiled into it>
# Any abnormal end fails the test: a scanner or session process that exits with a non-zero
# status or on a signal, a phase that does not finish, a missing render, an assertion.
# Exit status 77 (CTest's skip) when Ardour is not installed.
set -euo pipefail

if ! command -v ardour7-lua > /dev/null; then
    echo "SKIPPED: ardour7-lua is not installed (Debian package ardour), so the module is not tried in Ardour"
    exit 77
fi

bundle="$(realpath "$1")"
wrapper="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail()
{
    echo "FAIL: $*"
    exit 1
}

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

# On a processor with AVX-512F, Ardour 7.3 mixes with x86_avx512f_mix_buffers_no_gain, which
# while aligning a short run adds a whole 4- or 8-float vector without checking how many
# samples are left, and so writes past the end of its destination. The export's latency
# delay line hands it such runs: the heap is corrupted and Ardour aborts in a third to a half
# of its sessions, with or without a plug-in in them. ARDOUR_FPU_FLAGS replaces Ardour's
# processor detection; the flags given are those /proc/cpuinfo shows of the machine (FTZ
# 0x1, SSE 0x4, SSE2 0x8, AVX 0x10, FMA 0x40), never AVX-512F (0x80), so Ardour mixes as
# on any AVX2 machine.
if [ "$(uname -m)" = x86_64 ]; then
    cpuFlags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
    fpuFlags=$(( 0x1 | 0x4 | 0x8 ))

    if [[ "$cpuFlags" == *" avx "* ]]; then
        fpuFlags=$(( fpuFlags | 0x10 ))
        [[ "$cpuFlags" == *" fma "* ]] && fpuFlags=$(( fpuFlags | 0x40 ))
    fi

    export ARDOUR_FPU_FLAGS="$fpuFlags"
fi

# Runs one command with its output in a log; fails on any exit status but 0.
run()
{
    local what="$1" log="$2"
    shift 2
    local status=0
    "$@" > "$log" 2>&1 || status=$?
    echo "---- $what"
    cat "$log"

    if [ "$status" -eq 124 ]; then
        fail "$what did not finish in time"
    elif [ "$status" -gt 128 ]; then
        fail "$what was killed by signal $((status - 128))"
    elif [ "$status" -ne 0 ]; then
        fail "$what exited with status $status"
    fi
}

LD_LIBRARY_PATH=/usr/lib/ardour7 run "the scanner" "$work/scan.log" \
    timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$work/vst3/Brindle.vst3"
grep -q "Brindle" "$work/scan.log" || fail "the scanner did not list the plug-in"

for phase in build restore; do
    BRINDLE_ARDOUR_PHASE=$phase run "Ardour, $phase" "$work/$phase.log" timeout 300 ardour7-lua "$here/ardour_session.lua"
    grep -q "^DONE[[:space:]]$phase\$" "$work/$phase.log" || fail "the $phase phase did not finish"
done

# Ardour's VST3 host activates the event bus while the plug-in is still active as it unloads
# it (VST3PI::terminate), which JUCE's wrapper reports as a host fault (its only
# "jassert (! active)", looked up in the wrapper the module was built from); any other
# assertion is the plug-in's.
host_fault_line="$(grep -n 'jassert (! active);' "$wrapper" | head -n 1 | cut -d: -f1)"
[ -n "$host_fault_line" ] || fail "no host-fault assertion found in $wrapper"

if cat "$work/build.log" "$work/restore.log" | grep "JUCE Assertion failure" | grep -v "juce_VST3_Wrapper.cpp:$host_fault_line\$"; then
    fail "an assertion inside the plug-in"
fi

grep -q "^PARAMETERS[[:space:]]124$" "$work/build.log" || fail "expected 123 parameters and the wrapper's bypass"
grep -q "^LATENCY[[:space:]]2048$" "$work/build.log" || fail "the host does not see the latency of one 2048-sample frame"
grep -Eq "^GAIN_SET[[:space:]]0(\.0)?$" "$work/build.log" || fail "the host could not set the output gain"
grep -Eq "^GAIN_RESTORED[[:space:]]0(\.0)?$" "$work/restore.log" || fail "the output gain did not survive the session reload"

python3 - "$work/exports" <<'PY'
import math, struct, sys, wave

def channels(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getframerate() == 48000, path
        count, frames = w.getnchannels(), w.readframes(w.getnframes())
        samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
        return [[s / 32768.0 for s in samples[c::count]] for c in range(count)]

def db(x):
    return 20.0 * math.log10(max(x, 1.0e-12))

def residualDb(signal, hz):
    # What is left after taking out the closest sine at hz, against the signal's level.
    c = [math.cos(2.0 * math.pi * hz * n / 48000.0) for n in range(len(signal))]
    s = [math.sin(2.0 * math.pi * hz * n / 48000.0) for n in range(len(signal))]
    a = 2.0 * sum(x * y for x, y in zip(signal, c)) / len(signal)
    b = 2.0 * sum(x * y for x, y in zip(signal, s)) / len(signal)
    residual = sum((x - a * y - b * z) ** 2 for x, y, z in zip(signal, c, s))
    return 10.0 * math.log10(max(residual, 1.0e-30) / sum(x * x for x in signal))

def frequency(signal):
    # Upward zero crossings, interpolated, over the whole render.
    crossings = [i + s / (s - signal[i + 1]) for i, s in enumerate(signal[:-1]) if s < 0.0 <= signal[i + 1]]
    return 48000.0 * (len(crossings) - 1) / (crossings[-1] - crossings[0])

folder = sys.argv[1]
failures = []

# Ardour's sine generator plays 1 kHz at -18 dBFS; Brindle at its defaults passes it unchanged.
for channel, signal in enumerate(channels(folder + "/default.wav")):
    peak, rms = max(abs(s) for s in signal), math.sqrt(sum(s * s for s in signal) / len(signal))
    hz, residual = frequency(signal), residualDb(signal, 1000.0)
    print("default, channel %d: %d samples, peak %.2f dBFS, rms %.2f dBFS, %.2f Hz, %.1f dB beside the sine"
          % (channel, len(signal), db(peak), db(rms), hz, residual))

    if len(signal) != 48000:
        failures.append("the default render is not one second long")
    if abs(db(peak) + 18.0) > 0.1 or abs(db(rms) + 18.0 + 3.01) > 0.1:
        failures.append("the default render is not the generator's sine at -18 dBFS")
    if abs(hz - 1000.0) > 0.5:
        failures.append("the default render is not at 1 kHz")
    if residual > -60.0:
        failures.append("the default render carries more than the sine (a click, a gap, distortion)")

# "Output Gain" at its lowest setting mutes the output, set live and restored from the
# session; the export's 16-bit dither leaves a sample or two of noise (-78 dBFS would be the
# sine at -60 dB, the gain's lowest step before it mutes).
for name in ("muted", "restored"):
    for channel, signal in enumerate(channels("%s/%s.wav" % (folder, name))):
        peak = max(abs(s) for s in signal)
        print("%s, channel %d: %d samples, peak %.1f dBFS" % (name, channel, len(signal), db(peak)))

        if len(signal) != 48000 or db(peak) > -80.0:
            failures.append("the %s render is not one second of silence" % name)

for failure in failures:
    print("FAIL: " + failure)

sys.exit(1 if failures else 0)
PY

echo "PASS"
