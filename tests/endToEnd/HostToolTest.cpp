#include "TestSupport.h"

#include <gtest/gtest.h>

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

TEST (HostTool, PrintsTheLatencyItsRenderHas)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    // A state saved with the largest frame, as a project would hold it.
    const juce::TemporaryFile savedState (".bin"), scratch (".wav");
    juce::String output;
    ASSERT_EQ (runHostTool ({ "render", builtBundle().getFullPathName(), "--signal", "silence", "--seconds", "0.1",
                              "--param", "FFT Size=4096", "--out", scratch.getFile().getFullPathName(),
                              "--state-out", savedState.getFile().getFullPathName() }, output), 0) << output;

    struct Case
    {
        const char* name;
        juce::StringArray settings;
        int expectedLatency;
    };

    const Case cases[] {
        { "the default frame", {}, 2048 },
        { "frame 1024 set as a parameter", { "--param", "FFT Size=1024" }, 1024 },
        { "frame 4096 set as a parameter", { "--param", "FFT Size=4096" }, 4096 },
        { "frame 4096 from a restored state", { "--state-in", savedState.getFile().getFullPathName() }, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile wav (".wav");
        juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--signal", "impulse:6000:0.5",
                                      "--seconds", "0.5", "--print-latency", "--out", wav.getFile().getFullPathName() };
        arguments.addArray (c.settings);

        ASSERT_EQ (runHostTool (arguments, output), 0) << output;
        const auto printed = valueAfter (output, "latency");
        EXPECT_EQ (printed, juce::String (c.expectedLatency)) << output;

        // The click comes out exactly the printed latency late.
        Buffer rendered;
        double rate = 0.0;
        ASSERT_TRUE (readWav (wav.getFile(), rendered, rate));
        EXPECT_EQ (firstIndexAbove (rendered, 0, 0.25f), 6000 + printed.getIntValue());
    }
}
