/*
 * Builds the list of parameters with their ids, names, ranges or choices, and defaults.
 * createParameterLayout() returns what buildLayout() puts together, and buildLayout() adds the
 * entries through small helpers that fix the parameter type and the id version in one place. Hosts
 * work with normalised values from 0 to 1, so changing a range, a skew or the number of choices
 * changes what existing automation means. The processor reads choices by index, which makes the
 * order of the strings a contract with the code that uses those indices.
 */
#include "OrvaneProcessor.h"

#include "engine/FiniteParameter.h"
#include "engine/ParameterIds.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

// Every parameter keeps its last finite value when a host hands it NaN or an infinity.
using FloatParameter = FiniteParameter<juce::AudioParameterFloat>;
using ChoiceParameter = FiniteParameter<juce::AudioParameterChoice>;
using BoolParameter = FiniteParameter<juce::AudioParameterBool>;
using IntParameter = FiniteParameter<juce::AudioParameterInt>;

// JUCE takes this number as the version hint of a ParameterID and sorts an Audio Unit's parameters
// by it, so later additions with a higher number leave the earlier order alone. A number already
// given to a parameter should therefore stay.
constexpr int effectSwitchVersion = 2;
constexpr int parameterVersion = 1;

// The other float helpers end here, so the finite-value wrapper and the version are chosen once
// for them all.
void addFloat (Layout& layout, const char* id, const juce::String& name, Range range, float defaultValue)
{
    layout.add (std::make_unique<FloatParameter> (juce::ParameterID { id, parameterVersion }, name, range, defaultValue));
}

void addFloat (Layout& layout, const char* id, const juce::String& name, float start, float end, float step, float defaultValue)
{
    addFloat (layout, id, name, Range (start, end, step), defaultValue);
}

// A skew below 1 gives low values more of the travel, and one above 1 gives it to high values. For
// the LFO rate (0.01 to 20, skew 0.4) the half-way position is 0.5 to the power 2.5, or 0.177 of
// the span, which is about 3.5 Hz. The final false measures the skew from the start of the range
// and not from its middle.
void addSkewedFloat (Layout& layout, const char* id, const juce::String& name, float start, float end, float step, float skew, float defaultValue)
{
    addFloat (layout, id, name, Range (start, end, step, skew, false), defaultValue);
}

// Derives the skew from the value wanted at half travel: with a centre of 200 in a range of 20 to
// 1000, the normalised value 0.5 gives 200. The centre has to lie strictly between start and end.
void addCentredFloat (Layout& layout, const char* id, const juce::String& name, float start, float end, float step, float centre, float defaultValue)
{
    Range range (start, end, step);
    range.setSkewForCentre (centre);
    addFloat (layout, id, name, range, defaultValue);
}

void addChoice (Layout& layout, const char* id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<ChoiceParameter> (juce::ParameterID { id, parameterVersion }, name, choices, defaultIndex));
}

// Switches added here and in addEffectSwitch() start in the off position.
void addBool (Layout& layout, const char* id, const juce::String& name)
{
    layout.add (std::make_unique<BoolParameter> (juce::ParameterID { id, parameterVersion }, name, false));
}

/** The effect switches ending in "Enable" carry identifier version 2. */
void addEffectSwitch (Layout& layout, const char* id, const juce::String& name)
{
    layout.add (std::make_unique<BoolParameter> (juce::ParameterID { id, effectSwitchVersion }, name, false));
}

// Adds the seven parameters of one LFO. Both LFOs share ranges, choices and name endings, and
// differ in their ids, their number and the default rate.
void addLfo (Layout& layout, int number, const char* rateId, const char* shapeId, const char* syncId, const char* divisionId,
             const char* phaseId, const char* unipolarId, const char* songId, float defaultRateHz)
{
    const juce::StringArray lfoShapes { "Sine", "Triangle", "Saw", "Square", "Random", "S&H", "Ramp Dn", "Exp Dec", "Drift" };
    // The default index 4 used below is "1/4". The sequencer's division list has the same order
    // with the bars spelled differently, so an index means the same length in both.
    const juce::StringArray lfoDivisions { "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/4D", "1/8D" };
    const auto prefix = "LFO " + juce::String (number) + " ";
    addSkewedFloat (layout, rateId, prefix + "Rate", 0.01f, 20.0f, 0.01f, 0.4f, defaultRateHz);
    addChoice (layout, shapeId, prefix + "Shape", lfoShapes, 0);
    addBool (layout, syncId, prefix + "Sync");
    addChoice (layout, divisionId, prefix + "Division", lfoDivisions, 4);
    addFloat (layout, phaseId, prefix + "Phase", 0.0f, 360.0f, 1.0f, 0.0f);
    addBool (layout, unipolarId, prefix + "Unipolar");
    addBool (layout, songId, prefix + "Song Lock");
}
Layout buildLayout()
{
    using namespace paramIds;
    Layout layout;

    // Index 1 makes 2048 the default size.
    addChoice (layout, fftSize, "FFT Size", { "1024", "2048", "4096" }, 1);
    addFloat (layout, dryWet, "Dry/Wet", 0.0f, 1.0f, 0.01f, 1.0f);
    // With a skew of 4, 0 dB sits near the middle of the travel: 60/72 to the power 4 is about
    // 0.48.
    addSkewedFloat (layout, outputGain, "Output Gain", -60.0f, 12.0f, 0.1f, 4.0f, 0.0f);
    addBool (layout, freezeActive, "Freeze");
    addEffectSwitch (layout, freezeEnable, "Freeze Enable");
    // The feed passes this index on to the effect as its mode, so the order of the names carries
    // meaning.
    addChoice (layout, freezeMode, "Freeze Mode", { "Static", "Accumulate", "Decay", "Stochastic" }, 0);
    addFloat (layout, shiftSemitones, "Shift (semitones)", -24.0f, 24.0f, 0.01f, 0.0f);
    addEffectSwitch (layout, shiftEnable, "Shift Enable");
    addFloat (layout, gateThreshold, "Gate Threshold", -80.0f, 0.0f, 0.1f, -60.0f);
    addEffectSwitch (layout, gateEnable, "Gate Enable");
    addFloat (layout, tiltAmount, "Tilt", -1.0f, 1.0f, 0.01f, 0.0f);
    addEffectSwitch (layout, tiltEnable, "Tilt Enable");
    addFloat (layout, blurDecay, "Blur Decay", 0.0f, 0.99f, 0.01f, 0.5f);
    addEffectSwitch (layout, blurEnable, "Blur Enable");
    addFloat (layout, scrambleAmount, "Scramble Amount", 0.0f, 1.0f, 0.01f, 0.5f);
    // Whole numbers from 1 to 100, which the feed reads as an index and hands to the scrambler as
    // its seed.
    layout.add (std::make_unique<IntParameter> (juce::ParameterID { scrambleSeed, parameterVersion }, "Scramble Seed", 1, 100, 42));
    addEffectSwitch (layout, scrambleEnable, "Scramble Enable");
    addFloat (layout, morphAmount, "Morph Amount", 0.0f, 1.0f, 0.01f, 0.0f);
    addEffectSwitch (layout, morphEnable, "Morph Enable");
    addFloat (layout, compressThreshold, "Compress Threshold", -60.0f, 0.0f, 0.1f, -20.0f);
    addFloat (layout, compressRatio, "Compress Ratio", 1.0f, 20.0f, 0.1f, 4.0f);
    addEffectSwitch (layout, compressEnable, "Compress Enable");
    // Low cut starts at the bottom of its range and high cut at the top, so the default band is
    // the widest one.
    addCentredFloat (layout, filterLowCut, "Filter Low Cut", 20.0f, 1000.0f, 0.1f, 200.0f, 20.0f);
    addCentredFloat (layout, filterHighCut, "Filter High Cut", 500.0f, 20000.0f, 1.0f, 2000.0f, 20000.0f);
    addEffectSwitch (layout, filterEnable, "Filter Enable");
    addFloat (layout, delayTime, "Delay Time", 0.0f, 1.0f, 0.0001f, 0.3f);
    addFloat (layout, delayCurve, "Delay Curve", -1.0f, 1.0f, 0.01f, 0.5f);
    // The top stays below 1, the gain at which a feedback loop stops dying away.
    addFloat (layout, delayFeedback, "Delay Feedback", 0.0f, 0.95f, 0.01f, 0.3f);
    addBool (layout, delaySync, "Delay Sync");
    // This list is not ordered like the LFO divisions: index 2 is "1/4" here but "1 bar" there, so
    // the indices cannot be exchanged.
    addChoice (layout, delaySyncDiv, "Delay Division", { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/4D", "1/8D" }, 2);
    addFloat (layout, delayMix, "Delay Mix", 0.0f, 1.0f, 0.01f, 1.0f);
    addEffectSwitch (layout, delayEnable, "Delay Enable");
    addFloat (layout, reverbDecay, "Reverb Decay", 0.0f, 1.0f, 0.0001f, 0.5f);
    addFloat (layout, reverbDiffusion, "Reverb Diffusion", 0.0f, 1.0f, 0.01f, 0.5f);
    addFloat (layout, reverbPreDelay, "Reverb Pre-Delay", 0.0f, 1.0f, 0.0001f, 0.0f);
    addFloat (layout, reverbMix, "Reverb Mix", 0.0f, 1.0f, 0.01f, 1.0f);
    addEffectSwitch (layout, reverbEnable, "Reverb Enable");
    addBool (layout, looperActive, "Looper Active");
    addFloat (layout, looperSpeed, "Looper Speed", -2.0f, 2.0f, 0.01f, 1.0f);
    addEffectSwitch (layout, looperEnable, "Looper Enable");

    addLfo (layout, 1, lfo1Rate, lfo1Shape, lfo1Sync, lfo1SyncDiv, lfo1Phase, lfo1Uni, lfo1Song, 1.0f);
    addLfo (layout, 2, lfo2Rate, lfo2Shape, lfo2Sync, lfo2SyncDiv, lfo2Phase, lfo2Uni, lfo2Song, 0.5f);

    // The position is the source number that the routes store. The four macros have to stay next
    // to each other and in order, because the feed finds them by adding the macro's index to
    // modSourceMacro1.
    const juce::StringArray modSources { "None", "LFO 1", "LFO 2", "Envelope", "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Step Seq" };
    // Positions are destination numbers. An entry put in the middle would shift the meaning of
    // saved routes. Even one added at the end moves the normalised positions: with 28 entries
    // "Shift" lies at 1/27.
    const juce::StringArray modDestinations { "None", "Shift", "Gate Thresh", "Tilt", "Blur", "Scramble", "Morph", "Comp Thresh",
                                              "Delay Time", "Delay FB", "Reverb Decay", "Reverb Diff", "Dry/Wet", "Loop Speed",
                                              "Stereo W", "Cross Bl", "RingMod Hz", "Formant", "Delay Curve", "Delay Mix",
                                              "Rev PreDelay", "Reverb Mix", "Harm Interval", "Harm Mix", "Comp Ratio",
                                              "Filter Low", "Filter High", "Duck Amount" };

    // Ids are indexed from 0 and names count from 1, so route 0 appears as "Mod 1". With source
    // and destination at "None" and the amount at 0, a route does nothing until it is set.
    for (int route = 0; route < numModRoutes; ++route)
    {
        const auto prefix = "Mod " + juce::String (route + 1);
        addChoice (layout, modSrc[route], prefix + " Source", modSources, 0);
        addChoice (layout, modDst[route], prefix + " Dest", modDestinations, 0);
        addFloat (layout, modAmt[route], prefix + " Amount", -1.0f, 1.0f, 0.01f, 0.0f);
    }

    addBool (layout, midiNoteToShift, "MIDI Note to Shift");
    addBool (layout, midiFreezeToggle, "MIDI Freeze Trigger");
    addEffectSwitch (layout, crossSynthEnable, "CrossSynth Enable");
    addChoice (layout, crossSynthMode, "CrossSynth Mode", { "Mag from SC", "Phase from SC" }, 0);
    addFloat (layout, crossSynthBlend, "CrossSynth Blend", 0.0f, 1.0f, 0.01f, 0.5f);
    addEffectSwitch (layout, duckerEnable, "Ducker Enable");
    addFloat (layout, duckerAmount, "Ducker Amount", 0.0f, 1.0f, 0.01f, 0.5f);
    addFloat (layout, duckerThreshold, "Ducker Threshold", -60.0f, 0.0f, 0.1f, -30.0f);
    addFloat (layout, duckerRelease, "Ducker Release", 0.01f, 1.0f, 0.01f, 0.3f);
    addEffectSwitch (layout, stereoEnable, "Stereo Enable");
    addChoice (layout, stereoMode, "Stereo Mode", { "Width", "Scatter" }, 0);
    addFloat (layout, stereoWidth, "Stereo Width", 0.0f, 1.0f, 0.01f, 0.5f);
    addEffectSwitch (layout, harmonizerEnable, "Harmonizer Enable");
    addFloat (layout, harmonizerInterval, "Harmonizer Interval", -24.0f, 24.0f, 0.1f, 12.0f);
    addFloat (layout, harmonizerMix, "Harmonizer Mix", 0.0f, 1.0f, 0.01f, 0.5f);
    addEffectSwitch (layout, ringModEnable, "Ring Mod Enable");
    // The skew of 0.3 puts about 514 Hz at half travel: 0.5 to the power 3.33 is 0.099 of the
    // span, added to 20.
    addSkewedFloat (layout, ringModFreq, "Ring Mod Freq", 20.0f, 5000.0f, 1.0f, 0.3f, 440.0f);
    addEffectSwitch (layout, formantEnable, "Formant Enable");
    addFloat (layout, formantShift, "Formant Shift", -12.0f, 12.0f, 0.1f, 0.0f);

    // Step values reach the sequencer as they are, from 0 to 1, unlike the macros below, which the
    // feed stretches to -1 to 1.
    for (int step = 0; step < numSeqSteps; ++step)
        addFloat (layout, seqStep[step], "Seq Step " + juce::String (step + 1), 0.0f, 1.0f, 0.01f, 0.0f);

    // The feed looks the index up in its stepCounts table; the default is 8 steps.
    addChoice (layout, seqSteps, "Seq Steps", { "4", "8", "16", "32" }, 1);
    addChoice (layout, seqDiv, "Seq Division", { "4bar", "2bar", "1bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/4D", "1/8D" }, 4);

    for (int index = 0; index < numMacros; ++index)
        addFloat (layout, macro[index], "Macro " + juce::String (index + 1), 0.0f, 1.0f, 0.01f, 0.0f);

    return layout;
}
} // namespace

// Needs no processor object, so the tests can build a second processor with the same parameters
// from it.
juce::AudioProcessorValueTreeState::ParameterLayout OrvaneProcessor::createParameterLayout()
{
    return buildLayout();
}
