#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
juce::String valueAfter (const juce::String& text, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (key + ": "))
            return line.fromFirstOccurrenceOf (": ", false, false).trim();

    return {};
}
} // namespace

TEST (HostTool, LoadsTheModuleWithItsParametersAndLatency)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    juce::String output;
    ASSERT_EQ (runHostTool ({ "info", builtBundle().getFullPathName() }, output), 0) << output;

    EXPECT_EQ (valueAfter (output, "name"), juce::String ("Brindle"));
    EXPECT_EQ (valueAfter (output, "latency"), juce::String ("2048"));
    EXPECT_EQ (valueAfter (output, "accepts-midi"), juce::String ("1"));

    // 123 of our own, plus the bypass that JUCE's wrapper adds.
    EXPECT_EQ (valueAfter (output, "automatable-parameters"), juce::String ("124"));
    EXPECT_TRUE (output.contains ("parameter 0\tFFT Size\t"));
    EXPECT_TRUE (output.contains ("parameter 122\tMacro 4\t"));
    EXPECT_TRUE (output.contains ("input-bus 1: Sidechain"));
}

TEST (HostTool, RendersAClickOneFrameLate)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    struct Case
    {
        const char* name;
        juce::StringArray extra;
        int channels;
        int expectedLatency;
        double sampleRate = 48000.0;
    };

    const Case cases[] {
        { "stereo, default frame", { "--block", "512" }, 2, 2048 },
        { "mono, frame 1024, single-sample blocks", { "--block", "1", "--channels", "1", "--param", "FFT Size=1024" }, 1, 1024 },
        { "stereo, frame 4096, random blocks", { "--block", "700", "--random-blocks", "3", "--param", "FFT Size=4096" }, 2, 4096 },
        { "22050 Hz, blocks of 8192", { "--rate", "22050", "--block", "8192" }, 2, 2048, 22050.0 },
        { "192 kHz, mono, random blocks", { "--rate", "192000", "--channels", "1", "--block", "4096", "--random-blocks", "11" }, 1, 2048, 192000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile wav (".wav");
        // The click comes after the first whole frame, once the overlap-add is full.
        juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--signal", "impulse:6000:0.5",
                                      "--seconds", "0.5", "--rate", "48000", "--out", wav.getFile().getFullPathName() };
        arguments.addArray (c.extra);   // a later --rate replaces the first

        juce::String output;
        ASSERT_EQ (runHostTool (arguments, output), 0) << output;

        Buffer rendered;
        double rate = 0.0;
        ASSERT_TRUE (readWav (wav.getFile(), rendered, rate));
        EXPECT_EQ (rate, c.sampleRate);
        ASSERT_EQ (rendered.getNumChannels(), c.channels);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            EXPECT_EQ (firstIndexAbove (rendered, channel, 0.25f), 6000 + c.expectedLatency);
            EXPECT_NEAR (peak (rendered, channel), 0.5f, 1.0e-4f);
        }
    }
}

TEST (HostTool, NonFiniteAutomationThroughTheModuleNeverReachesTheSoundOrTheProject)
{
    // A host whose automation hands every parameter of the module the same value before every
    // block, through JUCE's VST3 hosting and the module's own wrapper (both its controller, at
    // once, and its processor, at the next block). NaN leaves the sound and the state the host
    // saves exactly as without it. An infinity reaches the processor as itself and is refused,
    // but JUCE's wrapper clamps it to the range's end on the controller's way (a legal value
    // the module cannot tell from a host's own): the sound and every saved value stay finite.
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    struct Case
    {
        const char* value;
        bool leavesEverythingAsItWas;
    };

    const Case cases[] { { "nan", true }, { "inf", false }, { "-inf", false } };

    const auto render = [] (const juce::StringArray& extra, const juce::File& wav, const juce::File& state)
    {
        juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--signal", "demo", "--seconds", "1",
                                      "--sidechain", "noise:0.3", "--out", wav.getFullPathName(),
                                      "--state-out", state.getFullPathName(),
                                      "--param", "Shift Enable=On", "--param", "Shift (semitones)=5",
                                      "--param", "Ducker Enable=On", "--param", "Ducker Release=0.2",
                                      "--param", "Reverb Enable=On", "--param", "Output Gain=-3" };
        arguments.addArray (extra);

        juce::String output;
        EXPECT_EQ (runHostTool (arguments, output), 0) << output;
    };

    /** The parameter values inside a state saved by JUCE's VST3 hosting. */
    const auto savedValues = [] (const juce::MemoryBlock& hostState)
    {
        std::vector<double> values;
        const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;

        if (component == nullptr)
            return values;

        juce::MemoryBlock pluginState;
        pluginState.fromBase64Encoding (component->getAllSubText());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
        const auto* parameters = xml != nullptr ? xml->getChildByName ("Parameters") : nullptr;

        if (parameters != nullptr)
            for (auto* entry : parameters->getChildIterator())
                values.push_back (entry->getDoubleAttribute ("value"));

        return values;
    };

    const juce::TemporaryFile referenceWav (".wav"), referenceState (".state");
    render ({}, referenceWav.getFile(), referenceState.getFile());

    Buffer reference;
    double rate = 0.0;
    juce::MemoryBlock savedReference;
    ASSERT_TRUE (readWav (referenceWav.getFile(), reference, rate));
    ASSERT_TRUE (referenceState.getFile().loadFileAsData (savedReference));
    ASSERT_GT (rmsDb (reference, 0), -40.0f);
    ASSERT_EQ (savedValues (savedReference).size(), 123u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const juce::TemporaryFile wav (".wav"), state (".state");
        render ({ "--automate-all", c.value }, wav.getFile(), state.getFile());

        Buffer automated;
        juce::MemoryBlock saved;
        ASSERT_TRUE (readWav (wav.getFile(), automated, rate));
        ASSERT_TRUE (state.getFile().loadFileAsData (saved));
        ASSERT_EQ (automated.getNumSamples(), reference.getNumSamples());
        EXPECT_TRUE (allFinite (automated));

        const auto values = savedValues (saved);
        EXPECT_EQ (values.size(), 123u);
        EXPECT_TRUE (std::all_of (values.begin(), values.end(), [] (double value) { return std::isfinite (value); }));

        if (! c.leavesEverythingAsItWas)
            continue;

        for (int channel = 0; channel < reference.getNumChannels(); ++channel)
            EXPECT_EQ (maxDifference (automated, channel, reference, channel), 0.0f) << "channel " << channel;

        EXPECT_TRUE (saved == savedReference);
    }
}
