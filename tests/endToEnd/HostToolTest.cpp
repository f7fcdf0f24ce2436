/*
 * Runs the built VST3 module in a separate host tool and judges it from outside, by the tool's
 * exit code, its printed "key: value" lines, the WAV files it renders and the states it saves.
 * Each test skips itself when the tool or the module is absent, then starts the tool one or more
 * times with temporary files and reads the results back. Timing is measured in samples against a
 * known signal, such as a click at sample 6000, or against a second render that serves as
 * reference. The tests share helpers but no state, so they can run in any order.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
// Returns the trimmed rest of the first line that starts with the key and ": ", so "latency: 2048"
// gives "2048" for "latency". Only the first ": " splits the line, and a key that was not printed
// gives an empty string.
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
    // A nonzero exit code stops the test here with the tool's output, since the lines read below
    // would be missing.
    ASSERT_EQ (runHostTool ({ "info", builtBundle().getFullPathName() }, output), 0) << output;

    EXPECT_EQ (valueAfter (output, "name"), juce::String ("Brindle"));
    // The latency is one frame, and the default frame is 2048 samples.
    EXPECT_EQ (valueAfter (output, "latency"), juce::String ("2048"));
    EXPECT_EQ (valueAfter (output, "accepts-midi"), juce::String ("1"));

    // 123 of our own, plus the bypass that JUCE's wrapper adds.
    EXPECT_EQ (valueAfter (output, "automatable-parameters"), juce::String ("124"));
    EXPECT_TRUE (output.contains ("parameter 0\tFFT Size\t"));
    // Indices start at 0, so 122 is the last of the plug-in's own 123 parameters. The tabs pin the
    // whole name, not just its beginning.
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
        // Rows that leave this out run at 48 kHz. A row with another rate must also pass --rate in
        // its extra arguments, because this field only sets what the WAV file is checked against.
        double sampleRate = 48000.0;
    };

    // The expected latency follows the frame size alone; channels, block size and sample rate vary
    // to show that they have no part in it.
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
        // Channel count and rate are read back from the file, so an option the tool ignored fails
        // here rather than as a puzzling position below.
        ASSERT_TRUE (readWav (wav.getFile(), rendered, rate));
        EXPECT_EQ (rate, c.sampleRate);
        ASSERT_EQ (rendered.getNumChannels(), c.channels);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            // The threshold is half the click's height of 0.5, so the first sample above it is the
            // click: with a frame of 1024, index 7024. The peak check then shows that the click
            // kept its height.
            EXPECT_EQ (firstIndexAbove (rendered, channel, 0.25f), 6000 + c.expectedLatency);
            EXPECT_NEAR (peak (rendered, channel), 0.5f, 1.0e-4f);
        }
    }
}

namespace
{
/** Renders through the built module; fails the test when the tool fails. */
bool renderWithTool (const juce::StringArray& options, Buffer& rendered, juce::String* printed = nullptr)
{
    const juce::TemporaryFile wav (".wav");
    juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--out", wav.getFile().getFullPathName() };
    arguments.addArray (options);

    juce::String output;
    const auto code = runHostTool (arguments, output);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and cannot
    // be used in a function that returns bool.
    EXPECT_EQ (code, 0) << output;

    if (printed != nullptr)
        *printed = output;

    double rate = 0.0;
    // The file is read before the return because the TemporaryFile deletes it on leaving the
    // function. The exit code is tested first, so a failed run is not read.
    return code == 0 && readWav (wav.getFile(), rendered, rate);
}
} // namespace

TEST (HostTool, BypassedTrackStaysInTimeAndPlaysOnAfterRelease)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    // With every effect off the plug-in's output is its input one frame late, bypassed or
    // not: toggling the host's bypass switch must leave that untouched.
    struct Case
    {
        const char* name;
        juce::StringArray options;
        // Equal to the row's frame size; it sets how much of the start the comparison leaves out.
        int latency;
    };

    const Case cases[] {
        { "piano, 2048 frame", { "--signal", "piano", "--bypass", "24000:60011" }, 2048 },
        { "drums, 1024 frame, random blocks", { "--signal", "drums", "--bypass", "30000:70000", "--param", "FFT Size=1024",
                                                "--random-blocks", "5" }, 1024 },
        { "tone, 4096 frame", { "--signal", "sine:1000:0.25", "--bypass", "20000:50000", "--param", "FFT Size=4096" }, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray options { "--seconds", "2" };
        options.addArray (c.options);
        Buffer rendered;
        ASSERT_TRUE (renderWithTool (options, rendered));

        // The same render without the bypass, dry only: the input one frame late, bit for bit.
        Buffer reference;
        // The reference has to repeat the row's signal, frame and block options, so these are
        // copied from the row and only the bypass is dropped.
        juce::StringArray referenceOptions { "--seconds", "2", "--param", "Dry/Wet=0" };

        for (int index = 0; index < c.options.size(); ++index)
        {
            // Skips the switch and, together with the loop's own increment, its value. From
            // "--signal", "piano", "--bypass", "24000:60011" only the first two are copied; a
            // leftover range would reach the tool as a stray argument.
            if (c.options[index] == "--bypass")
                ++index;
            else
                referenceOptions.add (c.options[index]);
        }

        ASSERT_TRUE (renderWithTool (referenceOptions, reference));

        // Starts two frames in, at sample 4096 for a 2048 frame, past the latency and the first
        // overlapping frames. From there on the comparison spans the switch into bypass and back
        // out of it.
        for (int channel = 0; channel < rendered.getNumChannels(); ++channel)
            EXPECT_LT (nullDepthDb (rendered, reference, channel, 2 * c.latency), -100.0f);
    }
}

TEST (HostTool, AutomationStepsLandOnTheAudioTheyWereWrittenAgainst)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    // An output gain step written at sample T: the host lines the output up by the latency,
    // so the gain's 15 ms ramp must be centred 7.5 ms after T + latency.
    constexpr int stepAt = 48077;
    constexpr double rampCentreMs = 7.5;
    // About 0.251 as a linear gain.
    const auto lowGain = juce::Decibels::decibelsToGain (-12.0f);

    for (const auto size : { 1024, 4096 })
    {
        SCOPED_TRACE (size);
        const auto frame = "FFT Size=" + juce::String (size);
        Buffer stepped, reference;
        // The step is given as sample:name=value, while --param sets a value for the whole render.
        // Only this render has the step; the reference keeps its gain throughout, so their ratio
        // is the gain at each sample.
        ASSERT_TRUE (renderWithTool ({ "--signal", "sine:1000:0.25", "--seconds", "1.5", "--param", frame, "--param-at",
                                       juce::String (stepAt) + ":Output Gain=-12" }, stepped));
        ASSERT_TRUE (renderWithTool ({ "--signal", "sine:1000:0.25", "--seconds", "1.5", "--param", frame, "--param", "Dry/Wet=0" }, reference));

        int centre = -1;

        // Finds the first sample where the gain has fallen below the midpoint between 1 and 0.251,
        // about 0.626. Samples where the reference is at most 0.1 are passed over, because near
        // the sine's zero crossings the ratio means little or divides by zero.
        for (int sample = 2 * size; sample < stepped.getNumSamples() && centre < 0; ++sample)
            if (std::abs (reference.getSample (0, sample)) > 0.1f
                && stepped.getSample (0, sample) / reference.getSample (0, sample) < 0.5f * (1.0f + lowGain))
                centre = sample;

        // Still -1 when the gain never fell, which would otherwise enter the sum below as a
        // position.
        ASSERT_GE (centre, 0);
        // With a 1024 frame the step is due at 49101 and the ramp's centre 360 samples later, at
        // 49461; the tolerance of 3 ms is 144 samples. A step applied without regard to the
        // latency would come 21 ms early.
        EXPECT_NEAR ((centre - (stepAt + size)) * 1000.0 / 48000.0, rampCentreMs, 3.0);
    }
}

TEST (HostTool, RingModulatedClickIsOneFrameLateToo)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    Buffer rendered;
    ASSERT_TRUE (renderWithTool ({ "--signal", "impulse:6000:0.5", "--seconds", "0.5", "--param", "Ring Mod Enable=1",
                                   "--param", "Ring Mod Freq=20" }, rendered));

    // Looks for the largest sample instead of the first above a threshold, so the result does not
    // depend on how much height the modulation leaves the click. On a tie the earliest wins, and a
    // silent render leaves 0, which fails the check.
    int loudest = 0;

    for (int sample = 0; sample < rendered.getNumSamples(); ++sample)
        if (std::abs (rendered.getSample (0, sample)) > std::abs (rendered.getSample (0, loudest)))
            loudest = sample;

    EXPECT_EQ (loudest, 6000 + 2048);
}

TEST (HostTool, HostReadsATailThatCoversTheDecay)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    struct Case
    {
        const char* name;
        juce::StringArray options;
        // A lower bound, so a longer reported tail passes too. Infinity marks the row whose tail
        // must be printed as endless.
        double atLeastSeconds;   // the decay's fall of 60 dB
    };

    // Blur 0.99 falls 60 dB in 8 s, the longest reverb's low bins in 22.5 s; the freeze holds.
    const Case cases[] {
        { "blur 0.99", { "--param", "Blur Enable=1", "--param", "Blur Decay=0.99" }, 8.0 },
        { "longest reverb", { "--param", "Reverb Enable=1", "--param", "Reverb Decay=1" }, 22.5 },
        { "freeze", { "--param", "Freeze=1" }, std::numeric_limits<double>::infinity() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray options { "--signal", "noise:0.25", "--seconds", "0.2", "--print-tail" };
        options.addArray (c.options);
        Buffer rendered;
        juce::String printed;
        ASSERT_TRUE (renderWithTool (options, rendered, &printed));

        const auto tail = valueAfter (printed, "tail");
        // Without this, a missing line would be read as the number 0 and look like a tail that is
        // too short.
        ASSERT_TRUE (tail.isNotEmpty()) << printed;

        // The endless tail is compared as text, so a merely very large number does not pass for
        // it.
        if (std::isinf (c.atLeastSeconds))
            EXPECT_EQ (tail, juce::String ("inf"));
        else
            EXPECT_GE (tail.getDoubleValue(), c.atLeastSeconds);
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
        // True asks for sound and state identical to the reference; false only for finite ones.
        bool leavesEverythingAsItWas;
    };

    const Case cases[] { { "nan", true }, { "inf", false }, { "-inf", false } };

    // Every run gets the same signal, sidechain and settings, and differs only in the extra
    // arguments. The exact comparisons below depend on that, and on the tool repeating its signals
    // from run to run.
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
    // The reference must be audible, or two silent renders would agree and prove nothing.
    ASSERT_GT (rmsDb (reference, 0), -40.0f);
    // The plug-in's own parameters only; the bypass that the wrapper adds is not in this list.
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
        // The comparison by channel further down needs buffers of equal length.
        ASSERT_EQ (automated.getNumSamples(), reference.getNumSamples());
        EXPECT_TRUE (allFinite (automated));

        const auto values = savedValues (saved);
        EXPECT_EQ (values.size(), 123u);
        EXPECT_TRUE (std::all_of (values.begin(), values.end(), [] (double value) { return std::isfinite (value); }));

        // The infinities end here: the clamped values legitimately change the sound and the state,
        // so only the checks above apply to them.
        if (! c.leavesEverythingAsItWas)
            continue;

        // A difference of exactly 0, not a small tolerance: a single NaN that altered a smoother
        // or a filter for one block would show.
        for (int channel = 0; channel < reference.getNumChannels(); ++channel)
            EXPECT_EQ (maxDifference (automated, channel, reference, channel), 0.0f) << "channel " << channel;

        // Compares the whole saved blocks byte by byte, so it also covers what savedValues() does
        // not extract.
        EXPECT_TRUE (saved == savedReference);
    }
}

TEST (HostTool, PrintsTheLatencyItsRenderHas)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    // A state saved with the largest frame, as a project would hold it.
    const juce::TemporaryFile savedState (".bin"), scratch (".wav");
    juce::String output;
    // The audio of this run is discarded; it exists for the state file, which the last row
    // restores. That file has to outlive the loop below, so it belongs to the test and not to a
    // case.
    ASSERT_EQ (runHostTool ({ "render", builtBundle().getFullPathName(), "--signal", "silence", "--seconds", "0.1",
                              "--param", "FFT Size=4096", "--out", scratch.getFile().getFullPathName(),
                              "--state-out", savedState.getFile().getFullPathName() }, output), 0) << output;

    struct Case
    {
        const char* name;
        juce::StringArray settings;
        int expectedLatency;
    };

    // The last row passes no frame size, so its 4096 can come only from the restored state.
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
        // Taken from the same run that writes the audio, so number and sound belong to one set-up.
        const auto printed = valueAfter (output, "latency");
        EXPECT_EQ (printed, juce::String (c.expectedLatency)) << output;

        // The click comes out exactly the printed latency late.
        Buffer rendered;
        double rate = 0.0;
        ASSERT_TRUE (readWav (wav.getFile(), rendered, rate));
        // Uses the printed number rather than the expected one, which ties what the tool reports
        // to what it renders. For a frame of 4096 the click is found at 10096.
        EXPECT_EQ (firstIndexAbove (rendered, 0, 0.25f), 6000 + printed.getIntValue());
    }
}
