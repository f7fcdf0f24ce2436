/*
 * Checks the built-in presets in two ways, first as data and then as sound. The table below holds
 * the expected answers: the data tests compare it with the preset manager's list, its stored trees
 * and the parameter values found after a load. The sound tests send synthetic signals through
 * renderThroughPreset, which builds a new processor for each render, and then measure level,
 * frequency or difference in the output. Row order matters, because the first two tests use a
 * row's position as the preset index in the manager. Each test sets up its temporary home before
 * any processor is constructed.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using testSupport::Buffer;
using testSupport::defaultPlainValue;
using testSupport::plainValue;

// One parameter that a preset sets to something of its own. The value is in the parameter's plain
// units, not the host's 0 to 1 range, so a shift is written as -12 and a ring modulator frequency
// as 440. For a choice parameter it is the index of the choice: fftSize 1 reads back as "2048".
struct Override
{
    const char* id;
    float value;
};

// A parameter absent from the overrides is not left unchecked: the load test then expects its
// default. Adding a preset to the program therefore needs a row here at the same position, with
// every value that differs from a default.
struct FactoryRow
{
    const char* name;
    const char* category;
    std::vector<Override> overrides;
};

// The factory presets as the browser must list them, in order, with their overrides.
const std::vector<FactoryRow> factoryTable {
    { "Init", "Default", {} },
    { "Static Hold", "Freeze & Hold", { { "freezeActive", 1.0f }, { "freezeMode", 0.0f }, { "dryWet", 1.0f }, { "fftSize", 1.0f } } },
    { "Evolving Pad", "Freeze & Hold", { { "freezeActive", 1.0f }, { "freezeMode", 3.0f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.7f }, { "reverbDiffusion", 0.8f }, { "dryWet", 1.0f } } },
    { "Decay Drone", "Freeze & Hold", { { "freezeActive", 1.0f }, { "freezeMode", 2.0f }, { "blurEnable", 1.0f }, { "blurDecay", 0.9f }, { "tiltEnable", 1.0f }, { "tiltAmount", -0.3f }, { "dryWet", 1.0f } } },
    { "Accumulate Wash", "Freeze & Hold", { { "freezeActive", 1.0f }, { "freezeMode", 1.0f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.6f }, { "reverbDiffusion", 0.9f }, { "dryWet", 0.8f } } },
    { "Shimmer Up", "Pitch Effects", { { "shiftEnable", 1.0f }, { "shiftSemitones", 12.0f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.7f }, { "reverbDiffusion", 0.6f }, { "dryWet", 0.5f } } },
    { "Sub Bass", "Pitch Effects", { { "shiftEnable", 1.0f }, { "shiftSemitones", -12.0f }, { "tiltEnable", 1.0f }, { "tiltAmount", -0.6f }, { "dryWet", 0.6f } } },
    { "Detune Chorus", "Pitch Effects", { { "shiftEnable", 1.0f }, { "shiftSemitones", 0.1f }, { "blurEnable", 1.0f }, { "blurDecay", 0.3f }, { "dryWet", 0.5f } } },
    { "Fifth Harmony", "Pitch Effects", { { "shiftEnable", 1.0f }, { "shiftSemitones", 7.0f }, { "dryWet", 0.4f } } },
    { "Full Scramble", "Glitch & Destroy", { { "scrambleEnable", 1.0f }, { "scrambleAmount", 1.0f }, { "scrambleSeed", 42.0f }, { "dryWet", 1.0f } } },
    { "Gate Skeleton", "Glitch & Destroy", { { "gateEnable", 1.0f }, { "gateThreshold", -25.0f }, { "dryWet", 1.0f } } },
    { "Extreme Shift", "Glitch & Destroy", { { "shiftEnable", 1.0f }, { "shiftSemitones", 19.0f }, { "scrambleEnable", 1.0f }, { "scrambleAmount", 0.4f }, { "dryWet", 0.8f } } },
    { "Robot Voice", "Glitch & Destroy", { { "shiftEnable", 1.0f }, { "shiftSemitones", -5.0f }, { "gateEnable", 1.0f }, { "gateThreshold", -30.0f }, { "compressEnable", 1.0f }, { "compressThreshold", -15.0f }, { "compressRatio", 10.0f }, { "dryWet", 1.0f } } },
    { "Gentle Tilt", "Subtle & Mix", { { "tiltEnable", 1.0f }, { "tiltAmount", 0.3f }, { "dryWet", 1.0f } } },
    { "Soft Blur", "Subtle & Mix", { { "blurEnable", 1.0f }, { "blurDecay", 0.6f }, { "dryWet", 0.7f } } },
    { "Light Compress", "Subtle & Mix", { { "compressEnable", 1.0f }, { "compressThreshold", -25.0f }, { "compressRatio", 3.0f }, { "dryWet", 1.0f } } },
    { "Warm Shelf", "Subtle & Mix", { { "tiltEnable", 1.0f }, { "tiltAmount", -0.4f }, { "blurEnable", 1.0f }, { "blurDecay", 0.2f }, { "dryWet", 0.8f } } },
    { "LFO Gate Pulse", "Rhythmic", { { "gateEnable", 1.0f }, { "gateThreshold", -30.0f }, { "lfo1Shape", 3.0f }, { "lfo1Sync", 1.0f }, { "lfo1SyncDiv", 4.0f }, { "modSrc1", 1.0f }, { "modDst1", 2.0f }, { "modAmt1", 0.6f } } },
    { "Tremolo Blur", "Rhythmic", { { "blurEnable", 1.0f }, { "blurDecay", 0.7f }, { "lfo1Shape", 0.0f }, { "lfo1Sync", 1.0f }, { "lfo1SyncDiv", 3.0f }, { "modSrc1", 1.0f }, { "modDst1", 4.0f }, { "modAmt1", 0.5f } } },
    { "Wobble Shift", "Rhythmic", { { "shiftEnable", 1.0f }, { "shiftSemitones", 0.0f }, { "lfo1Shape", 0.0f }, { "lfo1Rate", 3.0f }, { "modSrc1", 1.0f }, { "modDst1", 1.0f }, { "modAmt1", 0.15f } } },
    { "Spectral Echo", "Space & Time", { { "delayEnable", 1.0f }, { "delayTime", 0.3f }, { "delayCurve", 0.0f }, { "delayFeedback", 0.5f }, { "dryWet", 0.7f } } },
    { "Frequency Scatter", "Space & Time", { { "delayEnable", 1.0f }, { "delayTime", 0.5f }, { "delayCurve", 0.8f }, { "delayFeedback", 0.3f }, { "dryWet", 0.8f } } },
    { "Spectral Hall", "Space & Time", { { "reverbEnable", 1.0f }, { "reverbDecay", 0.85f }, { "reverbDiffusion", 0.7f }, { "dryWet", 0.6f } } },
    { "Infinite Verb", "Space & Time", { { "reverbEnable", 1.0f }, { "reverbDecay", 0.98f }, { "reverbDiffusion", 0.95f }, { "tiltEnable", 1.0f }, { "tiltAmount", -0.2f }, { "dryWet", 0.5f } } },
    { "Time Stretch", "Space & Time", { { "looperActive", 0.0f }, { "looperSpeed", 0.5f }, { "blurEnable", 1.0f }, { "blurDecay", 0.4f }, { "dryWet", 1.0f } } },
    { "Wide Open", "Stereo", { { "stereoEnable", 1.0f }, { "stereoMode", 0.0f }, { "stereoWidth", 0.85f }, { "dryWet", 1.0f } } },
    { "Mono Crush", "Stereo", { { "stereoEnable", 1.0f }, { "stereoMode", 0.0f }, { "stereoWidth", 0.0f }, { "dryWet", 1.0f } } },
    { "Bin Scatter Wide", "Stereo", { { "stereoEnable", 1.0f }, { "stereoMode", 1.0f }, { "stereoWidth", 0.85f }, { "dryWet", 1.0f } } },
    { "Shimmer Wide", "Stereo", { { "shiftEnable", 1.0f }, { "shiftSemitones", 12.0f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.75f }, { "reverbDiffusion", 0.7f }, { "stereoEnable", 1.0f }, { "stereoMode", 0.0f }, { "stereoWidth", 0.9f }, { "dryWet", 0.5f } } },
    { "Frozen Stereo Pad", "Stereo", { { "freezeActive", 1.0f }, { "freezeMode", 3.0f }, { "blurEnable", 1.0f }, { "blurDecay", 0.7f }, { "stereoEnable", 1.0f }, { "stereoMode", 1.0f }, { "stereoWidth", 0.8f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.6f }, { "reverbDiffusion", 0.8f }, { "dryWet", 1.0f } } },
    { "Stereo Delay Space", "Stereo", { { "delayEnable", 1.0f }, { "delayTime", 0.4f }, { "delayCurve", 0.5f }, { "delayFeedback", 0.4f }, { "stereoEnable", 1.0f }, { "stereoMode", 0.0f }, { "stereoWidth", 0.8f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.5f }, { "reverbDiffusion", 0.6f }, { "dryWet", 0.7f } } },
    { "Octave Shimmer", "Harmonizer", { { "harmonizerEnable", 1.0f }, { "harmonizerInterval", 12.0f }, { "harmonizerMix", 0.4f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.8f }, { "reverbDiffusion", 0.7f }, { "dryWet", 0.6f } } },
    { "Power Fifth", "Harmonizer", { { "harmonizerEnable", 1.0f }, { "harmonizerInterval", 7.0f }, { "harmonizerMix", 0.6f }, { "dryWet", 0.8f } } },
    { "Sub Octave Layer", "Harmonizer", { { "harmonizerEnable", 1.0f }, { "harmonizerInterval", -12.0f }, { "harmonizerMix", 0.5f }, { "tiltEnable", 1.0f }, { "tiltAmount", -0.3f }, { "dryWet", 0.7f } } },
    { "Major Chord Stack", "Harmonizer", { { "harmonizerEnable", 1.0f }, { "harmonizerInterval", 4.0f }, { "harmonizerMix", 0.35f }, { "shiftEnable", 1.0f }, { "shiftSemitones", 7.0f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.6f }, { "reverbDiffusion", 0.5f }, { "dryWet", 0.5f } } },
    { "Bell Tone", "Ring Mod", { { "ringModEnable", 1.0f }, { "ringModFreq", 440.0f }, { "dryWet", 0.7f } } },
    { "Low Growl", "Ring Mod", { { "ringModEnable", 1.0f }, { "ringModFreq", 60.0f }, { "compressEnable", 1.0f }, { "compressThreshold", -20.0f }, { "compressRatio", 4.0f }, { "dryWet", 0.8f } } },
    { "Metallic Swirl", "Ring Mod", { { "ringModEnable", 1.0f }, { "ringModFreq", 800.0f }, { "lfo1Shape", 0.0f }, { "lfo1Rate", 0.5f }, { "modSrc1", 1.0f }, { "modDst1", 16.0f }, { "modAmt1", 0.3f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.5f }, { "reverbDiffusion", 0.6f }, { "dryWet", 0.6f } } },
    { "Chipmunk", "Formant", { { "formantEnable", 1.0f }, { "formantShift", 6.0f }, { "dryWet", 1.0f } } },
    { "Deep Voice", "Formant", { { "formantEnable", 1.0f }, { "formantShift", -5.0f }, { "dryWet", 1.0f } } },
    { "Vocal Morpher", "Formant", { { "formantEnable", 1.0f }, { "formantShift", 0.0f }, { "lfo1Shape", 0.0f }, { "lfo1Rate", 0.3f }, { "modSrc1", 1.0f }, { "modDst1", 17.0f }, { "modAmt1", 0.4f }, { "dryWet", 1.0f } } },
    { "Seq Gate Chop", "Sequencer", { { "gateEnable", 1.0f }, { "gateThreshold", -25.0f }, { "seqStep1", 1.0f }, { "seqStep2", 0.0f }, { "seqStep3", 0.8f }, { "seqStep4", 0.0f }, { "seqStep5", 1.0f }, { "seqStep6", 0.3f }, { "seqStep7", 0.7f }, { "seqStep8", 0.0f }, { "seqDiv", 5.0f }, { "modSrc1", 8.0f }, { "modDst1", 2.0f }, { "modAmt1", 0.7f }, { "dryWet", 1.0f } } },
    { "Seq Pitch Melody", "Sequencer", { { "shiftEnable", 1.0f }, { "shiftSemitones", 0.0f }, { "seqStep1", 0.5f }, { "seqStep2", 0.75f }, { "seqStep3", 0.6f }, { "seqStep4", 0.85f }, { "seqStep5", 0.5f }, { "seqStep6", 0.65f }, { "seqStep7", 0.7f }, { "seqStep8", 0.4f }, { "seqDiv", 4.0f }, { "modSrc1", 8.0f }, { "modDst1", 1.0f }, { "modAmt1", 0.25f }, { "reverbEnable", 1.0f }, { "reverbDecay", 0.5f }, { "reverbDiffusion", 0.4f }, { "dryWet", 0.7f } } },
    { "Seq Ring Pulse", "Sequencer", { { "ringModEnable", 1.0f }, { "ringModFreq", 300.0f }, { "seqStep1", 1.0f }, { "seqStep2", 0.0f }, { "seqStep3", 0.5f }, { "seqStep4", 0.0f }, { "seqStep5", 0.8f }, { "seqStep6", 0.0f }, { "seqStep7", 0.3f }, { "seqStep8", 0.0f }, { "seqDiv", 5.0f }, { "modSrc1", 8.0f }, { "modDst1", 16.0f }, { "modAmt1", 0.5f }, { "dryWet", 0.8f } } },
};

// The categories in the order of their first appearance in the table. A new category, or a row
// moved ahead of another category's first row, has to be reflected here.
const char* const factoryCategories[] { "Default", "Freeze & Hold", "Pitch Effects", "Glitch & Destroy", "Subtle & Mix", "Rhythmic",
                                        "Space & Time", "Stereo", "Harmonizer", "Ring Mod", "Formant", "Sequencer" };

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int frameSamples = 2048;            // the default frame size, which is also the latency
// Four hops per frame, 512 samples each. Delays counted in frames advance by this distance, not by
// the full frame length.
constexpr int hopSamples = frameSamples / 4;
// 48000 / 2048 = 23.4375 Hz between neighbouring bins. A test tone at a whole multiple of this
// completes whole cycles in one frame, which keeps its energy in a few bins.
constexpr double binHz = sampleRate / frameSamples;

// Reads a choice as the user sees it, which ties the table's bare indices to their labels. The id
// must name an existing parameter, because the looked-up pointer is dereferenced at once.
juce::String textOf (OrvaneProcessor& processor, const juce::String& parameterId)
{
    return processor.apvts.getParameter (parameterId)->getCurrentValueAsText();
}

/** Moves every parameter away from its default, so a load must set each one. */
void scrambleAllParameters (OrvaneProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        // Works on normalised values. A default of 0 goes to 0.93 and a default of 1 goes to 0.07,
        // so switches flip and continuous parameters move by at least 0.43 of their range.
        const auto away = parameter->getDefaultValue() < 0.5f ? 0.93f : 0.07f;
        parameter->setValueNotifyingHost (away);
    }
}

// Finds a preset by name and skips user presets, so one of those with the same name cannot be
// picked up by mistake.
int indexOfPreset (const PresetManager& manager, const juce::String& name)
{
    for (int index = 0; index < (int) manager.presets.size(); ++index)
        if (manager.getPresetName (index) == name && ! manager.isUserPreset (index))
            return index;

    // The fatal GoogleTest macros return without a value and so cannot be used in a function that
    // returns int. This one records the failure and lets the function go on to return -1.
    ADD_FAILURE() << "no factory preset " << name;
    return -1;
}

// The tolerance is absolute up to a magnitude of 1 and relative beyond it: 0.3 may be off by
// 0.0001, while 440 may be off by 0.044, since float rounding grows with the value.
void expectNear (float actual, float expected)
{
    EXPECT_NEAR (actual, expected, 1.0e-4f * std::max (1.0f, std::abs (expected)));
}

// Mixes the buffers sample by sample. The list must not be empty, and the first buffer sets the
// size of the result, so each further one needs at least as many channels and samples.
Buffer sum (std::initializer_list<const Buffer*> parts)
{
    // Starts from a copy of the first part, so the loop begins at the second and the caller's
    // buffers stay unchanged.
    Buffer total (*parts.begin()[0]);

    for (auto part = parts.begin() + 1; part != parts.end(); ++part)
        for (int channel = 0; channel < total.getNumChannels(); ++channel)
            total.addFrom (channel, 0, **part, channel, 0, total.getNumSamples());

    return total;
}

/** Renders `input` through a fresh processor, loading the named preset before the block
    that starts at `loadAtSample` (a multiple of the block size). */
Buffer renderThroughPreset (const juce::String& presetName, const Buffer& input, int loadAtSample = 0)
{
    // The callback below compares for equality with a block start. An offset inside a block would
    // never match, and the whole render would run without the preset.
    jassert (loadAtSample % blockSize == 0);
    // A new processor for each call keeps frozen spectra, reverb tails and sequencer positions of
    // one render out of the next.
    testSupport::ProcessorFixture fixture (sampleRate, blockSize);
    auto& manager = fixture.processor->presetManager;
    // Looked up once before rendering, so a misspelt name is reported a single time and the block
    // callback has only the load to do.
    const auto index = indexOfPreset (manager, presetName);

    return fixture.run (input, 0, [&] (int start)
    {
        if (start == loadAtSample)
            manager.loadPreset (index);
    });
}

// Signed distance in equal-tempered semitones: 880 Hz against 440 Hz gives 12, and 220 Hz gives
// -12. Both frequencies must be above zero for the logarithm to be finite.
double semitonesBetween (double frequencyHz, double referenceHz)
{
    return 12.0 * std::log2 (frequencyHz / referenceHz);
}
} // namespace

TEST (FactoryPresets, ComeFirstInTableOrderWithTheirCategories)
{
    // Declared first so that it is in place when the processor is constructed and is destroyed
    // only after it. The size check below counts the manager's whole list, so presets found in a
    // real home folder would upset it.
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    const auto& manager = processor.presetManager;
    // Fatal, because the loop uses the table's size to index the manager's list as well.
    ASSERT_EQ (manager.presets.size(), factoryTable.size());

    // Filled from the table rows, which the loop has just matched with the manager one by one. The
    // final comparison therefore ties the order of the groups to factoryCategories, and joining
    // both into one string shows the two full lists when it fails.
    juce::StringArray categoriesInOrder;

    for (int index = 0; index < (int) factoryTable.size(); ++index)
    {
        const auto& row = factoryTable[(size_t) index];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (manager.getPresetName (index), row.name);
        EXPECT_EQ (manager.getPresetCategory (index), row.category);
        EXPECT_FALSE (manager.isUserPreset (index));
        categoriesInOrder.addIfNotAlreadyThere (row.category);
    }

    EXPECT_EQ (categoriesInOrder.joinIntoString (" | "),
               juce::StringArray (factoryCategories, juce::numElementsInArray (factoryCategories)).joinIntoString (" | "));
}

// Runs through the whole table on a single processor and checks two stages for each preset: the
// tree the manager stores, and the parameters after that tree has been loaded.
TEST (FactoryPresets, EachLoadsItsOverridesAndLeavesEveryOtherParameterAtItsDefault)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;
    ASSERT_EQ (manager.presets.size(), factoryTable.size());

    for (int index = 0; index < (int) factoryTable.size(); ++index)
    {
        const auto& row = factoryTable[(size_t) index];
        SCOPED_TRACE (row.name);

        // The stored tree holds all parameters, the overrides as the nearest 32-bit floats.
        const auto& state = *manager.presets[(size_t) index].state;
        EXPECT_TRUE (state.hasTagName ("Parameters"));
        // A preset is stored complete rather than as its overrides alone. This is what lets a load
        // put back the defaults without knowing what was set before.
        EXPECT_EQ (state.getNumChildElements(), paramIds::numParameters);

        // Collects the overrides by id, so the loop over the live parameters can tell a value the
        // preset sets from one that has to be at its default.
        std::map<juce::String, float> expected;

        for (const auto& entry : row.overrides)
        {
            const auto* child = state.getChildByAttribute ("id", entry.id);
            // Fatal, because the next line dereferences the child.
            ASSERT_NE (child, nullptr) << entry.id;
            // The attribute is read as a double and narrowed before an exact comparison. Without
            // the cast, 0.7 as a double would differ from 0.7f although both mean the same stored
            // float.
            EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), entry.value) << entry.id;
            expected[entry.id] = entry.value;
        }

        // Repeated for every row. Otherwise a parameter that the load skipped could still hold the
        // right value from the previous preset, or from construction, and pass unnoticed.
        scrambleAllParameters (processor);
        manager.loadPreset (index);
        EXPECT_EQ (manager.currentIndex, index);

        for (auto* parameter : processor.getParameters())
        {
            // The parameter list hands out base class pointers without an id. Casting to a
            // reference makes a parameter of an unexpected type throw instead of yielding a null
            // pointer.
            const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
            SCOPED_TRACE (id.toStdString());
            const auto found = expected.find (id);
            // Compared with a tolerance because a parameter's own step size can leave a value
            // slightly off: a delay time of 0.3 ends up just below 0.3f.
            expectNear (plainValue (processor, id), found != expected.end() ? found->second : defaultPlainValue (processor, id));
        }
    }
}

// Covers one preset replacing another, with no scrambling in between. The first turns the reverb
// on, and the second does not list the reverb at all, so only its stored defaults can turn it off.
TEST (FactoryPresets, StaticHoldAfterEvolvingPadSwitchesTheReverbOffAgain)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    manager.loadPreset (indexOfPreset (manager, "Evolving Pad"));
    // Fatal checks of the starting point: if the first load had not switched the reverb on and
    // changed the freeze mode, the expectations after the second load would prove nothing.
    ASSERT_FLOAT_EQ (plainValue (processor, paramIds::reverbEnable), 1.0f);
    ASSERT_EQ (textOf (processor, paramIds::freezeMode), "Stochastic");

    manager.loadPreset (indexOfPreset (manager, "Static Hold"));
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::reverbEnable), 0.0f);
    // The reverb amount has to go back too, not just the switch. Evolving Pad had set it to 0.7.
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::reverbDecay), defaultPlainValue (processor, paramIds::reverbDecay));
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::freezeActive), 1.0f);
    EXPECT_EQ (textOf (processor, paramIds::freezeMode), "Static");
    // The preset stores 1 for fftSize, which is an index into the choices. The label shows that it
    // selects the 2048-sample frame the sound tests are built on.
    EXPECT_EQ (textOf (processor, paramIds::fftSize), "2048");
}

TEST (FactoryPresets, SeqPitchMelodySetsItsEightStepsAndClearsTheRest)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    // Gives every step a value above zero, including those beyond the eighth, so that the zeros
    // expected there must come from the load.
    for (const auto* step : paramIds::seqStep)
        testSupport::setParameter (processor.apvts, step, 0.6f);

    // The preset does not list the step count. Moving it away first shows that the load brings
    // back its default, which reads "8" below.
    testSupport::setParameter (processor.apvts, paramIds::seqSteps, 3.0f);
    manager.loadPreset (indexOfPreset (manager, "Seq Pitch Melody"));

    const float melody[] { 0.5f, 0.75f, 0.6f, 0.85f, 0.5f, 0.65f, 0.7f, 0.4f };

    for (int step = 0; step < paramIds::numSeqSteps; ++step)
    {
        SCOPED_TRACE (step + 1);
        // Steps are counted from zero here, so the preset's seqStep1 is index 0. The condition
        // also keeps the read inside the eight-entry melody array, as there are more steps than
        // notes.
        expectNear (plainValue (processor, paramIds::seqStep[step]), step < 8 ? melody[step] : 0.0f);
    }

    EXPECT_EQ (textOf (processor, paramIds::seqSteps), "8");
    EXPECT_EQ (textOf (processor, paramIds::seqDiv), "1/4");
    // The preset stores plain indices for the route: source 8 is the step sequencer and
    // destination 1 is the shift. A reordered choice list would pass a check on the numbers and
    // fail on these labels.
    EXPECT_EQ (textOf (processor, paramIds::modSrc[0]), "Step Seq");
    EXPECT_EQ (textOf (processor, paramIds::modDst[0]), "Shift");
    expectNear (plainValue (processor, paramIds::modAmt[0]), 0.25f);
}

TEST (FactoryPresets, MetallicSwirlSetsRouteOneAndReturnsTheOtherRoutesToTheirDefaults)
{
    testSupport::ScopedTemporaryHome home;
    OrvaneProcessor processor;
    auto& manager = processor.presetManager;

    // Index 0 is the route the preset sets itself, named modSrc1, modDst1 and modAmt1 in the
    // table. The loop starts at 1 to plant leftovers in all the others.
    for (int route = 1; route < paramIds::numModRoutes; ++route)
    {
        testSupport::setParameter (processor.apvts, paramIds::modSrc[route], 2.0f);
        testSupport::setParameter (processor.apvts, paramIds::modDst[route], 3.0f);
        testSupport::setParameter (processor.apvts, paramIds::modAmt[route], 0.5f);
    }

    manager.loadPreset (indexOfPreset (manager, "Metallic Swirl"));

    EXPECT_EQ (textOf (processor, paramIds::modSrc[0]), "LFO 1");
    EXPECT_EQ (textOf (processor, paramIds::modDst[0]), "RingMod Hz");
    expectNear (plainValue (processor, paramIds::modAmt[0]), 0.3f);

    for (int route = 1; route < paramIds::numModRoutes; ++route)
    {
        // Adds one so that a failure shows the route number used in the parameter ids.
        SCOPED_TRACE (route + 1);

        for (const auto* id : { paramIds::modSrc[route], paramIds::modDst[route], paramIds::modAmt[route] })
            EXPECT_FLOAT_EQ (plainValue (processor, id), defaultPlainValue (processor, id)) << id;
    }
}

//==============================================================================
// Sound: every preset, then one check per category of what the preset does to a signal.

TEST (FactoryPresets, EveryPresetRendersFiniteAudibleOutputBelowFullScale)
{
    testSupport::ScopedTemporaryHome home;
    // 24 x 512 = 12288 samples. Loading into a running signal also exercises the switch itself,
    // and gives the freeze presets something to capture.
    constexpr int leadInSamples = 24 * blockSize;   // about 0.25 s of "Init" before the load
    constexpr int numSamples = leadInSamples + 48000;
    const auto tone = testSupport::makeSine (440.0, sampleRate, numSamples, 2, 0.2f);
    const auto overtone = testSupport::makeSine (1500.0, sampleRate, numSamples, 2, 0.05f);
    const auto noise = testSupport::makeNoise (numSamples, 2, 0.01f, 1234);
    // The two tones add up to at most 0.25, about 12 dB below full scale, which leaves headroom
    // for presets that raise the level. The noise puts some energy between the tones.
    const auto input = sum ({ &tone, &overtone, &noise });

    for (const auto& row : factoryTable)
    {
        SCOPED_TRACE (row.name);
        const auto output = renderThroughPreset (row.name, input, leadInSamples);
        // Fatal, so the test ends at the first preset that yields a NaN or an infinity, as levels
        // measured from such output mean nothing.
        ASSERT_TRUE (testSupport::allFinite (output));

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (channel);
            // Starts one frame after the load, because until then the latency still brings out
            // sound from before it. The peak check below takes in the whole render, so a burst at
            // the moment of the switch is caught.
            EXPECT_GT (testSupport::rmsDb (output, channel, leadInSamples + frameSamples), -50.0f);
            EXPECT_LT (testSupport::peakDb (output, channel), 0.0f);
        }
    }
}

// Default
TEST (FactoryPresets, InitPassesTheInputThroughOneFrameLate)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 24000;
    const auto input = testSupport::makeNoise (numSamples, 2, 0.25f, 99);
    // No load position is given, so the preset is loaded before the first block and no sample is
    // processed ahead of it.
    const auto output = renderThroughPreset ("Init", input);

    // Shifting the input by the latency lines it up with the output, so that subtracting the two
    // leaves only the error. The comparison begins after two frames, clear of the start of the
    // stream.
    const auto delayed = testSupport::delayed (input, frameSamples);

    // The frame engine hands an untouched frame back as the transform gave it: what is left
    // is the transform pair's rounding, about -137 dB; a gain error of 0.0001 dB (-99 dB) fails.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (testSupport::nullDepthDb (output, delayed, channel, 2 * frameSamples), -120.0f) << channel;
}

// Freeze & Hold
TEST (FactoryPresets, StaticHoldHoldsAToneAfterTheInputStops)
{
    testSupport::ScopedTemporaryHome home;
    // The tone runs for 24064 samples before the freeze is switched on, so the frame being
    // captured is full of steady tone. It then goes on for another 12288 samples before it is cut.
    constexpr int loadAtSample = 47 * blockSize;
    constexpr int toneEndSample = loadAtSample + 24 * blockSize;
    constexpr int numSamples = toneEndSample + 48000;
    // 445.3125 Hz, exactly 19 cycles per frame. Being centred on a bin, the held tone can be
    // expected back at the same frequency.
    const auto toneHz = 19 * binHz;
    auto input = testSupport::makeSine (toneHz, sampleRate, numSamples, 2, 0.25f);

    // Silences the input for the rest of the render, so any tone measured after that has to come
    // from the freeze.
    for (int channel = 0; channel < 2; ++channel)
        input.clear (channel, toneEndSample, numSamples - toneEndSample);

    const auto output = renderThroughPreset ("Static Hold", input, loadAtSample);
    // Measured only over the part that sounds. Including the silent tail would lower the reference
    // level.
    const auto inputDb = testSupport::rmsDb (input, 0, 0, toneEndSample);
    // One frame for the latency and another for frames that still overlap the end of the tone.
    // What follows cannot be the late input.
    constexpr int holdStart = toneEndSample + 2 * frameSamples;
    constexpr int holdLength = numSamples - holdStart;

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_NEAR (testSupport::dominantFrequency (output, channel, sampleRate, holdStart), toneHz, 2.0);
        EXPECT_NEAR (testSupport::rmsDb (output, channel, holdStart), inputDb, 3.0);

        // Held, not fading: the last quarter is as loud as the first.
        EXPECT_NEAR (testSupport::rmsDb (output, channel, holdStart, holdLength / 4),
                     testSupport::rmsDb (output, channel, numSamples - holdLength / 4), 1.0);
    }
}

// Pitch Effects.
TEST (FactoryPresets, SubBassMovesAToneAnOctaveDown)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 72000;
    // Three quarters of a second in, past the latency and the start of the effect.
    constexpr int measureStart = 36000;
    const auto input = testSupport::makeSine (440.0, sampleRate, numSamples, 2, 0.2f);
    const auto output = renderThroughPreset ("Sub Bass", input);
    const auto inputDb = testSupport::bandLevelDb (input, 0, sampleRate, 440.0, measureStart);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        // The preset has dryWet at 0.6, not 1, so the shifted tone has to outweigh whatever
        // remains at 440 Hz. The tolerance is 1 percent of 220 Hz.
        EXPECT_NEAR (testSupport::dominantFrequency (output, channel, sampleRate, measureStart), 220.0, 2.2);
        EXPECT_GT (testSupport::bandLevelDb (output, channel, sampleRate, 220.0, measureStart), inputDb - 10.0);
    }
}

// Glitch & Destroy.
TEST (FactoryPresets, GateSkeletonRemovesQuietNoiseAndKeepsTheTone)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 48000;
    constexpr int measureStart = 24000;

    // An on-bin tone fills three bins far above the -25 dB threshold (raw magnitude about 128);
    // the noise gives every bin a magnitude near 0.008, well below it.
    const auto tone = testSupport::makeSine (43 * binHz, sampleRate, numSamples, 2, 0.25f);
    const auto noise = testSupport::makeNoise (numSamples, 2, 0.0005f, 77);
    const auto input = sum ({ &tone, &noise });
    const auto output = renderThroughPreset ("Gate Skeleton", input);

    const auto delayedTone = testSupport::delayed (tone, frameSamples);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        // The noise level relative to the tone, a negative number. A gate that let everything
        // through would leave a residue of about this depth. Three bins out of 1025 would keep 10
        // log10 (3 / 1025), about -25 dB of it, so the 15 dB asked for below leaves a margin of
        // some 10 dB.
        const auto noiseDb = testSupport::rmsDb (noise, channel) - testSupport::rmsDb (tone, channel);

        // What is left besides the tone: only the noise inside the tone's own bins (3 of 1025).
        EXPECT_LT (testSupport::nullDepthDb (output, delayedTone, channel, measureStart), noiseDb - 15.0f);
        EXPECT_NEAR (testSupport::bandLevelDb (output, channel, sampleRate, 43 * binHz, measureStart),
                     testSupport::bandLevelDb (input, channel, sampleRate, 43 * binHz, measureStart), 0.5);
    }
}

// Subtle & Mix.
TEST (FactoryPresets, GentleTiltLiftsTheHighsAgainstTheLows)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 48000;
    constexpr int measureStart = 12000;
    // Bins 11 and 171 lie at about 258 Hz and 4008 Hz, nearly four octaves apart, which makes the
    // slope easy to measure.
    constexpr int lowBin = 11;
    constexpr int highBin = 171;
    const auto low = testSupport::makeSine (lowBin * binHz, sampleRate, numSamples, 2, 0.1f);
    const auto high = testSupport::makeSine (highBin * binHz, sampleRate, numSamples, 2, 0.1f);
    const auto input = sum ({ &low, &high });
    const auto output = renderThroughPreset ("Gentle Tilt", input);

    // 0.3 of the full 4 dB per octave, over log2 (171 / 11) octaves.
    const auto expectedLiftDb = 4.0 * 0.3 * std::log2 ((double) highBin / lowBin);

    // Works on the difference between the two tones, so an overall gain change cancels out and
    // only the slope counts. Subtracting the input's own spread below removes any imbalance
    // already there.
    auto spreadDb = [&] (const Buffer& buffer, int channel)
    {
        return testSupport::bandLevelDb (buffer, channel, sampleRate, highBin * binHz, measureStart)
               - testSupport::bandLevelDb (buffer, channel, sampleRate, lowBin * binHz, measureStart);
    };

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (spreadDb (output, channel) - spreadDb (input, channel), expectedLiftDb, 0.5) << channel;
}

// Rhythmic.
TEST (FactoryPresets, WobbleShiftSwingsThePitchUpAndDown)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 96000;
    // One cycle at 3 Hz lasts 16000 samples, so a window spans about an eighth of it. A much
    // longer window would blur the swing into an average pitch.
    constexpr int windowSamples = 2048;
    const auto input = testSupport::makeSine (440.0, sampleRate, numSamples, 2, 0.2f);
    const auto output = renderThroughPreset ("Wobble Shift", input);

    // Both start beyond any possible reading, so the first window replaces them.
    auto lowestHz = 1.0e9;
    auto highestHz = 0.0;

    // Windows overlap by half and cover 72000 samples, about four and a half cycles, so several
    // peaks and troughs fall within reach.
    for (int start = 24000; start + windowSamples <= numSamples; start += windowSamples / 2)
    {
        const auto frequencyHz = testSupport::dominantFrequency (output, 0, sampleRate, start, windowSamples);
        lowestHz = std::min (lowestHz, frequencyHz);
        highestHz = std::max (highestHz, frequencyHz);
    }

    // The 3 Hz sine swings the shift by 0.15 of its 48-semitone span: up to 7.2 semitones each way.
    EXPECT_GT (semitonesBetween (highestHz, 440.0), 3.0);
    EXPECT_LT (semitonesBetween (lowestHz, 440.0), -3.0);
}

// Space & Time.
TEST (FactoryPresets, SpectralEchoReturnsAClickLater)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int clickSample = 1024;
    constexpr int dryClickSample = clickSample + frameSamples;
    // 0.3 of the longest delay of 255 frames: the parameter's 0.0001 steps leave 0.3 just
    // below 0.3 in single precision, so the delay rounds to 76 frames.
    constexpr int echoFrames = 76;
    // 3072 + 76 x 512 = 41984. The render ends 8192 samples later, well before feedback could
    // bring a second echo at 80896.
    constexpr int echoSample = dryClickSample + echoFrames * hopSamples;
    constexpr int numSamples = echoSample + 4 * frameSamples;
    const auto input = testSupport::makeImpulse (numSamples, 2, clickSample, 0.5f);
    const auto output = renderThroughPreset ("Spectral Echo", input);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        // The gap between dry click and echo, with a full frame left out at each end so that the
        // edges of both stay outside.
        EXPECT_LT (testSupport::peak (output, channel, dryClickSample + frameSamples, echoSample - dryClickSample - 2 * frameSamples), 0.01f);
        // The search starts a frame after the dry click, which would otherwise be found first.
        EXPECT_NEAR (testSupport::firstIndexAbove (output, channel, 0.1f, dryClickSample + frameSamples), echoSample, 2);
        // Five samples centred on the expected position. The higher bound makes sure the echo is a
        // real click and not just something that passed the 0.1 search level.
        EXPECT_GT (testSupport::peak (output, channel, echoSample - 2, 5), 0.2f);
    }
}

// Stereo.
TEST (FactoryPresets, MonoCrushBringsTheLeftToneIntoTheRightChannel)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 48000;
    constexpr int measureStart = 12000;
    auto input = testSupport::makeSine (600.0, sampleRate, numSamples, 2, 0.2f);
    const auto right = testSupport::makeSine (1500.0, sampleRate, numSamples, 1, 0.2f);
    // Replaces the right channel, so each side carries a tone that the other lacks.
    input.copyFrom (1, 0, right, 0, 0, numSamples);

    const auto leftToneDb = testSupport::bandLevelDb (input, 0, sampleRate, 600.0, measureStart);
    // Shows that the right input holds practically no 600 Hz. Whatever is found there after
    // rendering must have come from the left.
    ASSERT_LT (testSupport::bandLevelDb (input, 1, sampleRate, 600.0, measureStart), leftToneDb - 60.0);

    // Width 0: both channels carry the mean of the two spectra, so the left tone sits 6 dB
    // down in the right channel and the two channels are one.
    const auto output = renderThroughPreset ("Mono Crush", input);
    EXPECT_NEAR (testSupport::bandLevelDb (output, 1, sampleRate, 600.0, measureStart), leftToneDb - 6.02, 0.5);
    // The level check alone would pass if the channels differed elsewhere in the spectrum. This
    // compares them sample by sample.
    EXPECT_LT (testSupport::maxDifference (output, 0, output, 1, measureStart), 1.0e-5f);
}

// Harmonizer.
TEST (FactoryPresets, PowerFifthAddsAFifthAboveAndKeepsTheTone)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 48000;
    constexpr int measureStart = 12000;
    // Seven equal-tempered semitones above 440 Hz, about 659.3 Hz.
    const auto fifthHz = 440.0 * std::pow (2.0, 7.0 / 12.0);
    const auto input = testSupport::makeSine (440.0, sampleRate, numSamples, 2, 0.2f);
    const auto output = renderThroughPreset ("Power Fifth", input);
    const auto inputDb = testSupport::bandLevelDb (input, 0, sampleRate, 440.0, measureStart);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        // The original tone must stay within 2 dB. A plain pitch shift would satisfy the check for
        // the fifth but fail this one.
        EXPECT_NEAR (testSupport::bandLevelDb (output, channel, sampleRate, 440.0, measureStart), inputDb, 2.0);
        EXPECT_GT (testSupport::bandLevelDb (output, channel, sampleRate, fifthHz, measureStart), inputDb - 12.0);
    }
}

// Ring Mod.
TEST (FactoryPresets, BellToneTurnsAToneIntoTwoSidebands)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 48000;
    constexpr int measureStart = 12000;
    const auto input = testSupport::makeSine (1000.0, sampleRate, numSamples, 2, 0.2f);
    const auto output = renderThroughPreset ("Bell Tone", input);
    const auto inputDb = testSupport::bandLevelDb (input, 0, sampleRate, 1000.0, measureStart);
    // Multiplying two sines gives the sum and difference frequencies at half amplitude each, so
    // the sidebands are expected about 6.02 dB below the input tone.
    const auto halfDb = 20.0 * std::log10 (0.5);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        // 1000 Hz with the 440 Hz carrier gives 560 Hz and 1440 Hz.
        EXPECT_NEAR (testSupport::bandLevelDb (output, channel, sampleRate, 1000.0 - 440.0, measureStart), inputDb + halfDb, 1.5);
        EXPECT_NEAR (testSupport::bandLevelDb (output, channel, sampleRate, 1000.0 + 440.0, measureStart), inputDb + halfDb, 1.5);
        // The preset's dryWet is 0.7, yet the original tone has to be gone and the sidebands at
        // full strength. The test thus fixes that this setting does not blend the unmodulated tone
        // back in.
        EXPECT_LT (testSupport::bandLevelDb (output, channel, sampleRate, 1000.0, measureStart), inputDb - 30.0);
    }
}

// Formant.
TEST (FactoryPresets, ChipmunkMovesTheFormantUpAndKeepsTheHarmonics)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 48000;
    constexpr int measureStart = 12000;
    const auto fundamentalHz = 8 * binHz;   // 187.5 Hz: every harmonic on a bin
    constexpr double formantHz = 1000.0;
    constexpr double formantWidthHz = 400.0;

    Buffer input (2, numSamples);
    input.clear();

    // Builds 31 harmonics, as the 32nd would fall exactly on 6000 Hz and is excluded. Their
    // amplitudes trace a bell around 1000 Hz over a small floor, so there is a clear formant to
    // move.
    for (int harmonic = 1; harmonic * fundamentalHz < 6000.0; ++harmonic)
    {
        const auto frequencyHz = harmonic * fundamentalHz;
        const auto distance = (frequencyHz - formantHz) / formantWidthHz;
        // The floor of 0.002 keeps every harmonic present. The fifth gets about 0.051 and the
        // eighth about 0.012, so the upper one starts some 12 dB weaker.
        const auto amplitude = static_cast<float> (0.05 * std::exp (-distance * distance) + 0.002);
        const auto partial = testSupport::makeSine (frequencyHz, sampleRate, numSamples, 2, amplitude, 0.7 * harmonic);

        for (int channel = 0; channel < 2; ++channel)
            input.addFrom (channel, 0, partial, channel, 0, numSamples);
    }

    const auto output = renderThroughPreset ("Chipmunk", input);
    const auto upperHz = 8 * fundamentalHz;   // 1500 Hz, above the formant
    const auto lowerHz = 5 * fundamentalHz;   // 937.5 Hz, at the formant

    // Negative while the formant sits on the lower harmonic, and rising as the peak moves up.
    // Taking the difference makes the measure independent of overall gain.
    auto balanceDb = [&] (const Buffer& buffer, int channel)
    {
        return testSupport::bandLevelDb (buffer, channel, sampleRate, upperHz, measureStart)
               - testSupport::bandLevelDb (buffer, channel, sampleRate, lowerHz, measureStart);
    };

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);

        // Six semitones up moves the peak toward 1326 Hz: the upper harmonic gains on the lower.
        EXPECT_GT (balanceDb (output, channel) - balanceDb (input, channel), 3.0);

        // The harmonics stay where they were: nothing grows between them.
        EXPECT_GT (testSupport::bandLevelDb (output, channel, sampleRate, upperHz, measureStart)
                       - testSupport::bandLevelDb (output, channel, sampleRate, upperHz + fundamentalHz / 2, measureStart),
                   20.0);
    }
}

// Sequencer.
TEST (FactoryPresets, SeqRingPulseStepsTheCarrier)
{
    testSupport::ScopedTemporaryHome home;
    constexpr int numSamples = 120000;   // 2.5 s: the whole pattern of eight 1/8 steps at 120 bpm
    // A step lasts 12000 samples, so a window of 4096 with half overlap fits wholly inside each
    // step at least once.
    constexpr int windowSamples = 4096;
    const auto input = testSupport::makeSine (1000.0, sampleRate, numSamples, 2, 0.2f);
    const auto output = renderThroughPreset ("Seq Ring Pulse", input);
    const auto inputDb = testSupport::bandLevelDb (input, 0, sampleRate, 1000.0, 0);

    // 700 Hz is the lower sideband of the bare 300 Hz carrier, heard only on the steps at 0.
    constexpr double bareSidebandHz = 1000.0 - 300.0;
    // Starting values far outside any real level, so the first window sets both.
    auto loudestDb = -400.0;
    auto quietestDb = 400.0;

    // Skips the first 12000 samples and still covers 108000, more than the 96000 samples of a full
    // pattern. Steps at zero and steps that move the carrier are therefore both heard.
    for (int start = 12000; start + windowSamples <= numSamples; start += windowSamples / 2)
    {
        const auto levelDb = testSupport::bandLevelDb (output, 0, sampleRate, bareSidebandHz, start, windowSamples);
        loudestDb = std::max (loudestDb, levelDb);
        quietestDb = std::min (quietestDb, levelDb);
    }

    // A sideband lies about 6 dB below the input, so 10 dB leaves room for loss. The next line
    // fails for a carrier that stands still, because then the loudest and quietest windows would
    // be nearly equal.
    EXPECT_GT (loudestDb, inputDb - 10.0);
    EXPECT_LT (quietestDb, loudestDb - 20.0);
}
