/*
 * Pins the plug-in's parameter list against a table written out by hand, then checks the values
 * the engine reads from it. The first test walks table and processor side by side, so order counts
 * as much as content. Later tests build a fresh OrvaneProcessor apiece and look at one parameter
 * through several views: the JUCE object, the cached value under processor.params, the value told
 * to listeners and the value in the saved state. Adding, moving or renaming a parameter means
 * editing the table and the literal count together.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Stands for the concrete JUCE parameter class a row must have: the switch in the first test turns
// it into a dynamic_cast, so a float parameter that merely looks like a switch (0 to 1, step 1)
// still fails against a boolean row.
enum class Kind
{
    floating,
    choice,
    boolean,
    integer
};

// Expected properties of one parameter, in plain units instead of the 0 to 1 form that hosts
// exchange. Rows are brace-initialised by position, so reordering the fields would silently shift
// meanings among the neighbouring floats.
struct ParameterRow
{
    // Key under which the parameter is set, read and saved; the last test looks up saved entries
    // by this same text. A changed id therefore breaks stored projects, while a changed name
    // alters just the display.
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    // Compared with the range's interval for floating rows. Rows of the other kinds carry 1 here,
    // and the test does not read it for them.
    float step;
    // Exponent of JUCE's range mapping: a travel p gives start + (end - start) * p^(1/skew), and 1
    // is linear. For the low cut, 0.5^(1/0.40903395) is about 0.1837, so half travel lands on 20 +
    // 980 * 0.1837 = 200. The high cut's 0.27023816 puts half travel at 2000 in the same way. A
    // skew above 1, such as the output gain's 4, favours the top end instead: half travel there is
    // about 0.5.
    float skew;
    // Plain value, so for a choice it is an index: 1 for fftSize selects "2048". For a switch it
    // is 0 or 1.
    float defaultValue;
    // Display texts in index order, left empty for rows that are not choices. The row's end must
    // be the number of texts minus one, as with the 28 modulation destinations and their end of
    // 27. Projects and routes store the index, so inserting a text in the middle would shift the
    // meaning of those after it.
    std::vector<const char*> choices;
    // JUCE version hint given to the parameter's ID. In the table it is 2 for the switches whose
    // id ends in Enable and 1 for the rest.
    int version;
};

// The whole layout as the host must see it, in order.
const std::vector<ParameterRow> expectedLayout {
    { "fftSize", "FFT Size", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, { "1024", "2048", "4096" }, 1 },
    { "dryWet", "Dry/Wet", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, {}, 1 },
    { "outputGain", "Output Gain", Kind::floating, -60.0f, 12.0f, 0.1f, 4.0f, 0.0f, {}, 1 },
    { "freezeActive", "Freeze", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "freezeEnable", "Freeze Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "freezeMode", "Freeze Mode", Kind::choice, 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, { "Static", "Accumulate", "Decay", "Stochastic" }, 1 },
    { "shiftSemitones", "Shift (semitones)", Kind::floating, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "shiftEnable", "Shift Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "gateThreshold", "Gate Threshold", Kind::floating, -80.0f, 0.0f, 0.1f, 1.0f, -60.0f, {}, 1 },
    { "gateEnable", "Gate Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "tiltAmount", "Tilt", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "tiltEnable", "Tilt Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "blurDecay", "Blur Decay", Kind::floating, 0.0f, 0.99f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "blurEnable", "Blur Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "scrambleAmount", "Scramble Amount", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "scrambleSeed", "Scramble Seed", Kind::integer, 1.0f, 100.0f, 1.0f, 1.0f, 42.0f, {}, 1 },
    { "scrambleEnable", "Scramble Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "morphAmount", "Morph Amount", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "morphEnable", "Morph Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "compressThreshold", "Compress Threshold", Kind::floating, -60.0f, 0.0f, 0.1f, 1.0f, -20.0f, {}, 1 },
    { "compressRatio", "Compress Ratio", Kind::floating, 1.0f, 20.0f, 0.1f, 1.0f, 4.0f, {}, 1 },
    { "compressEnable", "Compress Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "filterLowCut", "Filter Low Cut", Kind::floating, 20.0f, 1000.0f, 0.1f, 0.40903395f, 20.0f, {}, 1 },
    { "filterHighCut", "Filter High Cut", Kind::floating, 500.0f, 20000.0f, 1.0f, 0.27023816f, 20000.0f, {}, 1 },
    { "filterEnable", "Filter Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "delayTime", "Delay Time", Kind::floating, 0.0f, 1.0f, 0.0001f, 1.0f, 0.3f, {}, 1 },
    { "delayCurve", "Delay Curve", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "delayFeedback", "Delay Feedback", Kind::floating, 0.0f, 0.95f, 0.01f, 1.0f, 0.3f, {}, 1 },
    { "delaySync", "Delay Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "delaySyncDiv", "Delay Division", Kind::choice, 0.0f, 9.0f, 1.0f, 1.0f, 2.0f, { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/4D", "1/8D" }, 1 },
    { "delayMix", "Delay Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, {}, 1 },
    { "delayEnable", "Delay Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "reverbDecay", "Reverb Decay", Kind::floating, 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f, {}, 1 },
    { "reverbDiffusion", "Reverb Diffusion", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "reverbPreDelay", "Reverb Pre-Delay", Kind::floating, 0.0f, 1.0f, 0.0001f, 1.0f, 0.0f, {}, 1 },
    { "reverbMix", "Reverb Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, {}, 1 },
    { "reverbEnable", "Reverb Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "looperActive", "Looper Active", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "looperSpeed", "Looper Speed", Kind::floating, -2.0f, 2.0f, 0.01f, 1.0f, 1.0f, {}, 1 },
    { "looperEnable", "Looper Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "lfo1Rate", "LFO 1 Rate", Kind::floating, 0.01f, 20.0f, 0.01f, 0.4f, 1.0f, {}, 1 },
    { "lfo1Shape", "LFO 1 Shape", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 0.0f, { "Sine", "Triangle", "Saw", "Square", "Random", "S&H", "Ramp Dn", "Exp Dec", "Drift" }, 1 },
    { "lfo1Sync", "LFO 1 Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo1SyncDiv", "LFO 1 Division", Kind::choice, 0.0f, 12.0f, 1.0f, 1.0f, 4.0f, { "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/4D", "1/8D" }, 1 },
    { "lfo1Phase", "LFO 1 Phase", Kind::floating, 0.0f, 360.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo1Uni", "LFO 1 Unipolar", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo1Song", "LFO 1 Song Lock", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo2Rate", "LFO 2 Rate", Kind::floating, 0.01f, 20.0f, 0.01f, 0.4f, 0.5f, {}, 1 },
    { "lfo2Shape", "LFO 2 Shape", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 0.0f, { "Sine", "Triangle", "Saw", "Square", "Random", "S&H", "Ramp Dn", "Exp Dec", "Drift" }, 1 },
    { "lfo2Sync", "LFO 2 Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo2SyncDiv", "LFO 2 Division", Kind::choice, 0.0f, 12.0f, 1.0f, 1.0f, 4.0f, { "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/4D", "1/8D" }, 1 },
    { "lfo2Phase", "LFO 2 Phase", Kind::floating, 0.0f, 360.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo2Uni", "LFO 2 Unipolar", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "lfo2Song", "LFO 2 Song Lock", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "modSrc1", "Mod 1 Source", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 0.0f, { "None", "LFO 1", "LFO 2", "Envelope", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Step Seq" }, 1 },
    { "modDst1", "Mod 1 Dest", Kind::choice, 0.0f, 27.0f, 1.0f, 1.0f, 0.0f, { "None", "Shift", "Gate Thresh", "Tilt", "Blur", "Scramble", "Morph", "Comp Thresh", "Delay Time", "Delay FB", "Reverb Decay", "Reverb Diff", "Dry/Wet", "Loop Speed", "Stereo W", "Cross Bl", "RingMod Hz", "Formant", "Delay Curve", "Delay Mix", "Rev PreDelay", "Reverb Mix", "Harm Interval", "Harm Mix", "Comp Ratio", "Filter Low", "Filter High", "Duck Amount" }, 1 },
    { "modAmt1", "Mod 1 Amount", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "modSrc2", "Mod 2 Source", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 0.0f, { "None", "LFO 1", "LFO 2", "Envelope", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Step Seq" }, 1 },
    { "modDst2", "Mod 2 Dest", Kind::choice, 0.0f, 27.0f, 1.0f, 1.0f, 0.0f, { "None", "Shift", "Gate Thresh", "Tilt", "Blur", "Scramble", "Morph", "Comp Thresh", "Delay Time", "Delay FB", "Reverb Decay", "Reverb Diff", "Dry/Wet", "Loop Speed", "Stereo W", "Cross Bl", "RingMod Hz", "Formant", "Delay Curve", "Delay Mix", "Rev PreDelay", "Reverb Mix", "Harm Interval", "Harm Mix", "Comp Ratio", "Filter Low", "Filter High", "Duck Amount" }, 1 },
    { "modAmt2", "Mod 2 Amount", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "modSrc3", "Mod 3 Source", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 0.0f, { "None", "LFO 1", "LFO 2", "Envelope", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Step Seq" }, 1 },
    { "modDst3", "Mod 3 Dest", Kind::choice, 0.0f, 27.0f, 1.0f, 1.0f, 0.0f, { "None", "Shift", "Gate Thresh", "Tilt", "Blur", "Scramble", "Morph", "Comp Thresh", "Delay Time", "Delay FB", "Reverb Decay", "Reverb Diff", "Dry/Wet", "Loop Speed", "Stereo W", "Cross Bl", "RingMod Hz", "Formant", "Delay Curve", "Delay Mix", "Rev PreDelay", "Reverb Mix", "Harm Interval", "Harm Mix", "Comp Ratio", "Filter Low", "Filter High", "Duck Amount" }, 1 },
    { "modAmt3", "Mod 3 Amount", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "modSrc4", "Mod 4 Source", Kind::choice, 0.0f, 8.0f, 1.0f, 1.0f, 0.0f, { "None", "LFO 1", "LFO 2", "Envelope", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Step Seq" }, 1 },
    { "modDst4", "Mod 4 Dest", Kind::choice, 0.0f, 27.0f, 1.0f, 1.0f, 0.0f, { "None", "Shift", "Gate Thresh", "Tilt", "Blur", "Scramble", "Morph", "Comp Thresh", "Delay Time", "Delay FB", "Reverb Decay", "Reverb Diff", "Dry/Wet", "Loop Speed", "Stereo W", "Cross Bl", "RingMod Hz", "Formant", "Delay Curve", "Delay Mix", "Rev PreDelay", "Reverb Mix", "Harm Interval", "Harm Mix", "Comp Ratio", "Filter Low", "Filter High", "Duck Amount" }, 1 },
    { "modAmt4", "Mod 4 Amount", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "midiNoteToShift", "MIDI Note to Shift", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "midiFreezeToggle", "MIDI Freeze Trigger", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 1 },
    { "crossSynthEnable", "CrossSynth Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "crossSynthMode", "CrossSynth Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, { "Mag from SC", "Phase from SC" }, 1 },
    { "crossSynthBlend", "CrossSynth Blend", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "duckerEnable", "Ducker Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "duckerAmount", "Ducker Amount", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "duckerThreshold", "Ducker Threshold", Kind::floating, -60.0f, 0.0f, 0.1f, 1.0f, -30.0f, {}, 1 },
    { "duckerRelease", "Ducker Release", Kind::floating, 0.01f, 1.0f, 0.01f, 1.0f, 0.3f, {}, 1 },
    { "stereoEnable", "Stereo Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "stereoMode", "Stereo Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, { "Width", "Scatter" }, 1 },
    { "stereoWidth", "Stereo Width", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "harmonizerEnable", "Harmonizer Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "harmonizerInterval", "Harmonizer Interval", Kind::floating, -24.0f, 24.0f, 0.1f, 1.0f, 12.0f, {}, 1 },
    { "harmonizerMix", "Harmonizer Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, {}, 1 },
    { "ringModEnable", "Ring Mod Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "ringModFreq", "Ring Mod Freq", Kind::floating, 20.0f, 5000.0f, 1.0f, 0.3f, 440.0f, {}, 1 },
    { "formantEnable", "Formant Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 2 },
    { "formantShift", "Formant Shift", Kind::floating, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}, 1 },
    { "seqStep1", "Seq Step 1", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep2", "Seq Step 2", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep3", "Seq Step 3", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep4", "Seq Step 4", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep5", "Seq Step 5", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep6", "Seq Step 6", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep7", "Seq Step 7", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep8", "Seq Step 8", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep9", "Seq Step 9", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep10", "Seq Step 10", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep11", "Seq Step 11", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep12", "Seq Step 12", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep13", "Seq Step 13", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep14", "Seq Step 14", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep15", "Seq Step 15", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep16", "Seq Step 16", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep17", "Seq Step 17", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep18", "Seq Step 18", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep19", "Seq Step 19", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep20", "Seq Step 20", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep21", "Seq Step 21", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep22", "Seq Step 22", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep23", "Seq Step 23", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep24", "Seq Step 24", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep25", "Seq Step 25", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep26", "Seq Step 26", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep27", "Seq Step 27", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep28", "Seq Step 28", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep29", "Seq Step 29", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep30", "Seq Step 30", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep31", "Seq Step 31", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqStep32", "Seq Step 32", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "seqSteps", "Seq Steps", Kind::choice, 0.0f, 3.0f, 1.0f, 1.0f, 1.0f, { "4", "8", "16", "32" }, 1 },
    { "seqDiv", "Seq Division", Kind::choice, 0.0f, 12.0f, 1.0f, 1.0f, 4.0f, { "4bar", "2bar", "1bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/4D", "1/8D" }, 1 },
    { "macro1", "Macro 1", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "macro2", "Macro 2", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "macro3", "Macro 3", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
    { "macro4", "Macro 4", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, {}, 1 },
};
} // namespace

// Table and processor are walked with one shared index. Two parameters that trade places thus fail
// in both rows, even though each is still present with the right settings.
TEST (ParameterLayout, HoldsEveryParameterInOrderWithItsRangeAndDefault)
{
    OrvaneProcessor processor;
    const auto& parameters = processor.getParameters();
    // Both counts are asserted, not just expected, because the loop runs to the processor's count
    // and indexes the table with it: a longer processor list would read past the end of the
    // vector.
    ASSERT_EQ (parameters.size(), 123);
    ASSERT_EQ (expectedLayout.size(), 123u);

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = expectedLayout[(size_t) index];
        // Puts the row's id into each failure message below, which otherwise would show just two
        // differing numbers with no hint of the parameter.
        SCOPED_TRACE (row.id);
        // getParameters() hands out the base class, which has no range and no plain-value
        // conversion; those come with RangedAudioParameter.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        // The argument is the longest text the caller will take. 100 is well above the longest
        // name in the table, so the full name is compared and not a shortened one.
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getVersionHint(), row.version);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_EQ (ranged->getLabel(), juce::String());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // getDefaultValue() is normalised, so it is mapped back before comparing. The gate
        // threshold's -60 in the range -80 to 0 is held as 0.25 and returns as -80 + 80 * 0.25.
        // The round trip can cost a last bit, hence the comparison within a few float steps.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);

        // Start, end and default are checked above for every kind; what remains depends on the
        // kind. Step and skew matter for floats, texts for choices, and for switches and integers
        // the class itself is the last thing to check.
        switch (row.kind)
        {
            case Kind::floating:
            {
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, row.step);
                // An absolute tolerance of one millionth leaves room for a skew worked out with
                // logarithms, yet a difference in the fifth decimal still fails.
                EXPECT_NEAR (range.skew, row.skew, 1.0e-6f);
                // A symmetric skew would bend the range outwards from its centre, so the same skew
                // number would give other values along the travel.
                EXPECT_FALSE (range.symmetricSkew);
                break;
            }

            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                // The loop below runs over the row's texts, so a surplus text in the processor
                // would go unnoticed without this count.
                ASSERT_EQ (choice->choices.size(), (int) row.choices.size());

                for (size_t text = 0; text < row.choices.size(); ++text)
                    EXPECT_EQ (choice->choices[(int) text], juce::String (row.choices[text]));

                break;
            }

            case Kind::boolean:
                // EXPECT is enough here and for the integer below, since the cast pointer is not
                // used afterwards; the float and choice cases assert because a failed cast leaves
                // nothing further to compare.
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;

            case Kind::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr);
                break;
        }
    }
}

// Ties paramIds::numParameters to the real list from two sides: the number of cached values that
// found their parameter, and the number of distinct ids the processor exposes.
TEST (ParameterLayout, EveryIdentifierResolvesToACachedValue)
{
    OrvaneProcessor processor;
    EXPECT_EQ (processor.params.countAttached(), paramIds::numParameters);

    // Duplicates are dropped on insertion, so two parameters sharing an id leave the list one
    // short and the count below fails.
    juce::StringArray identifiers;

    // Relies on each parameter being a RangedAudioParameter, which the first test asserts.
    for (auto* parameter : processor.getParameters())
        identifiers.addIfNotAlreadyThere (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());

    EXPECT_EQ (identifiers.size(), paramIds::numParameters);
}

// Reads through the cached values in processor.params, the path used by the engine, not through
// the JUCE parameter objects. A cached value attached to the wrong id would show here as a foreign
// default.
TEST (ParameterLayout, FreshProcessorReadsItsDefaults)
{
    OrvaneProcessor processor;
    const auto& p = processor.params;

    EXPECT_EQ (valueOf (p.dryWet), 1.0f);
    EXPECT_EQ (valueOf (p.outputGain), 0.0f);
    // An index, not a size: entry 1 is "2048". Likewise seqSteps below is 1 for "8" steps.
    EXPECT_EQ (indexOf (p.fftSize), 1);
    EXPECT_EQ (valueOf (p.gateThreshold), -60.0f);
    EXPECT_EQ (valueOf (p.harmonizerInterval), 12.0f);
    EXPECT_EQ (valueOf (p.ringModFreq), 440.0f);
    EXPECT_EQ (valueOf (p.scrambleSeed), 42.0f);
    EXPECT_EQ (indexOf (p.seqSteps), 1);
    // Looser than the exact checks above: this range starts at 0.01 and moves in steps of 0.01,
    // neither of which is exact in binary, so the start plus 99 steps need not be exactly 1.
    EXPECT_FLOAT_EQ (valueOf (p.lfo1Rate), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (p.lfo2Rate), 0.5f);

    // Index 0 is "None", so a fresh processor has no modulation route with a source.
    for (auto* route : p.modSrc)
        EXPECT_EQ (indexOf (route), 0);
}

// Covers both ways a plain value can miss the integer range 1 to 100: beyond its end, where 250
// becomes 100, and between two whole numbers, where 17.4 becomes 17. The second step also shows
// that the value moves again after being held at the limit.
TEST (ParameterLayout, ScrambleSeedClampsToWholeNumbers)
{
    OrvaneProcessor processor;
    testSupport::setParameter (processor.apvts, paramIds::scrambleSeed, 250.0f);
    EXPECT_EQ (valueOf (processor.params.scrambleSeed), 100.0f);

    testSupport::setParameter (processor.apvts, paramIds::scrambleSeed, 17.4f);
    EXPECT_EQ (valueOf (processor.params.scrambleSeed), 17.0f);
}

// For each bad value and each parameter the test notes the state just before, sends the value, and
// then compares three views: the parameter's own normalised value, the plain value looked up by
// id, and the last value a listener heard. The saved state is checked once at the end, after the
// whole series.
TEST (ParameterLayout, NonFiniteHostValuesKeepTheLastFiniteValue)
{
    // JUCE's VST3 wrapper hands the host's value to setValueNotifyingHost unchecked. NaN and
    // infinities must leave the value each parameter holds, the value the engine reads and the
    // value saved with the project as they were, and every listener (the wrapper, the editor's
    // controls) must end up told the value the parameter holds.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        float value;
        // Picks the entry point. setValueNotifyingHost sets the value and tells listeners, while a
        // plain setValue leaves telling them to the parameter itself, so the two can go wrong
        // separately.
        bool notifying;
    };

    const Case cases[] {
        { "NaN through setValue", nan, false },
        { "+inf through setValue", infinity, false },
        { "-inf through setValue", -infinity, false },
        { "NaN through setValueNotifyingHost", nan, true },
        { "+inf through setValueNotifyingHost", infinity, true },
        { "-inf through setValueNotifyingHost", -infinity, true },
    };

    OrvaneProcessor processor;
    // Created before the values are moved to 0.63, so it has heard a value for the parameters by
    // the time the first bad one arrives. Being declared after the processor, it is also destroyed
    // before it.
    testSupport::ToldValues told (processor);

    // Away from the defaults, so a reset to a default cannot pass for keeping the value.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.63f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Failing ids are gathered per view, so one run lists all the parameters concerned instead
        // of printing a separate failure for each of more than a hundred.
        std::string changed, engineChanged, toldOtherwise;

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // Taken anew for each case, so a parameter that slipped in an earlier case is judged
            // by where it stands now. This value is normalised and the one on the next line is in
            // plain units; the two are not comparable with each other.
            const auto held = parameter->getValue();
            const auto read = testSupport::plainValue (processor, ranged->getParameterID());
            const auto name = ranged->getParameterID().toStdString() + " ";

            if (c.notifying)
                parameter->setValueNotifyingHost (c.value);
            else
                parameter->setValue (c.value);

            // NaN compares unequal to everything, itself included, so a parameter that had taken
            // the NaN is counted as changed. The two checks below work the same way.
            if (! (parameter->getValue() == held))
                changed += name;

            if (! (testSupport::plainValue (processor, ranged->getParameterID()) == read))
                engineChanged += name;

            // Also holds for the setValue cases: if nothing was sent, the last value told is still
            // the one from before, which has to match what is held.
            if (! (told.last (parameter->getParameterIndex()) == held))
                toldOtherwise += name;
        }

        EXPECT_EQ (changed, "");
        EXPECT_EQ (engineChanged, "");
        EXPECT_EQ (toldOtherwise, "");
    }

    // The project saves the values held, never a value that a reload would throw away.
    const auto saved = processor.apvts.copyState();
    std::string savedOtherwise;

    // Each child of the copied state describes one parameter, with its id and its plain value as
    // properties.
    for (const auto& entry : saved)
    {
        const auto id = entry.getProperty ("id").toString();
        // The tree's number is read as a double and narrowed to float for the comparison, since
        // the value held by the processor is a float.
        const auto value = static_cast<double> (entry.getProperty ("value"));

        // The finite check stands on its own: had both the tree and the processor taken the same
        // infinity, the equality alone would pass.
        if (! (std::isfinite (value) && static_cast<float> (value) == testSupport::plainValue (processor, id)))
            savedOtherwise += id.toStdString() + " ";
    }

    EXPECT_EQ (savedOtherwise, "");
}
