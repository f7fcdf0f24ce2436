/*
 * Runs the complete processor with a main signal and a sidechain in one buffer, and measures what
 * the ducker and the cross-synthesis do to the main output. A test builds a fixture with the
 * wanted sidechain layout, sets parameters, joins the two signals and renders them. The result is
 * then judged by its steady level, by its spectrum, or by subtracting a reference taken one frame
 * earlier to cancel the latency. The last test takes the same route from outside, through the
 * built VST3 module and the offline host tool.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"


#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;
constexpr int blockSize = 512;
constexpr int numSamples = 36000;
// 3 x 2048 = 6144, which leaves 29856 of the 36000 samples to measure.
constexpr int settledStart = 3 * fftSize;   // past the first frames and the dry/wet start
// A tone on a bin completes whole cycles in a frame, here 48 in 2048 samples, so its energy stays
// around that bin instead of spreading over the spectrum.
constexpr int toneBin = 48;                 // 1125 Hz, on a bin

double toneHz()
{
    return binFrequency (toneBin, fftSize, sampleRate);
}

/** A processor whose host has enabled the sidechain bus with `sidechainChannels` channels (0: disabled). */
std::unique_ptr<ProcessorFixture> makeFixture (int sidechainChannels, int block = blockSize)
{
    auto fixture = std::make_unique<ProcessorFixture> (sampleRate, block);
    auto layout = fixture->processor->getBusesLayout();
    // Input bus 1 is the sidechain; bus 0, the main input, keeps its layout. getBusesLayout
    // returns a copy, so nothing changes until setBusesLayout accepts it.
    layout.inputBuses.getReference (1) = sidechainChannels == 0 ? juce::AudioChannelSet::disabled()
                                                                : juce::AudioChannelSet::canonicalChannelSet (sidechainChannels);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // The layout has to be in place before prepare, which sets up the processor for these channel
    // counts.
    EXPECT_TRUE (fixture->processor->setBusesLayout (layout));
    fixture->prepare();
    return fixture;
}

/** The host's buffer: the main channels, then the sidechain's. */
Buffer withSidechain (const Buffer& main, const Buffer& sidechain)
{
    // The main signal sets the length, so the sidechain must be at least as long. With two stereo
    // signals, channels 0 and 1 are the main ones and 2 and 3 the sidechain.
    Buffer combined (main.getNumChannels() + sidechain.getNumChannels(), main.getNumSamples());

    for (int channel = 0; channel < main.getNumChannels(); ++channel)
        combined.copyFrom (channel, 0, main, channel, 0, main.getNumSamples());

    for (int channel = 0; channel < sidechain.getNumChannels(); ++channel)
        combined.copyFrom (main.getNumChannels() + channel, 0, sidechain, channel, 0, main.getNumSamples());

    return combined;
}

/** Steady-state level in dB of the output's main channel. */
float settledLevelDb (const Buffer& output, int channel)
{
    return rmsDb (output, channel, settledStart, numSamples - settledStart);
}

/** Appended to the chain: counts the sidechain hand-overs and keeps the last spectrum. Never processes audio. */
struct SidechainProbe : public SpectralEffect
{
    // Bypassed from the start, yet the hand-overs are still expected: the sidechain spectrum has
    // to reach effects that are not processing.
    SidechainProbe() { bypassed = true; }

    void process (float*, float*, int, int) noexcept override {}
    // 2049 bins is 4096 / 2 + 1, enough for the largest frame size, so setSidechain can copy
    // without allocating. prepare must have run before the first hand-over, since the copy does
    // not check the size.
    void prepare (double, int, int) override { lastMagnitudes.resize (2049); }

    void setSidechain (const float* magnitudes, const float*, int numBins) noexcept override
    {
        ++handOvers;
        // Overwrites the previous frame; a 2048 frame fills the first 1025 entries and leaves the
        // rest at zero.
        std::copy (magnitudes, magnitudes + numBins, lastMagnitudes.begin());
    }

    int handOvers = 0;
    std::vector<float> lastMagnitudes;
};
} // namespace

TEST (Sidechain, DuckerLowersTheMainSignalByTheAmount)
{
    struct Case
    {
        float amount;
    };

    // The expected gain is 1 - amount, so these give -2.50, -6.02 and -12.04 dB.
    const Case cases[] { { 0.25f }, { 0.5f }, { 0.75f } };
    const auto main = makeSine (toneHz(), sampleRate, numSamples, 2, 0.25f);
    const auto sidechain = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("amount " + std::to_string (c.amount));
        auto fixture = makeFixture (2);
        fixture->set (paramIds::duckerEnable, 1.0f);
        fixture->set (paramIds::duckerAmount, c.amount);
        const auto output = fixture->run (withSidechain (main, sidechain));

        // Output level minus input level is the gain alone, whatever the level of the tone.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (settledLevelDb (output, channel) - rmsDb (main, channel), 20.0 * std::log10 (1.0 - c.amount), 0.05);
    }

    // The ducking is per bin: a sidechain at another frequency leaves the tone alone.
    auto fixture = makeFixture (2);
    fixture->set (paramIds::duckerEnable, 1.0f);
    fixture->set (paramIds::duckerAmount, 1.0f);
    // Bin 192, 4500 Hz. At amount 1 a ducker that acted on the whole band would silence the 1125
    // Hz tone, so any leak across bins shows clearly.
    const auto elsewhere = makeSine (binFrequency (4 * toneBin, fftSize, sampleRate), sampleRate, numSamples, 2, 0.5f);
    const auto output = fixture->run (withSidechain (main, elsewhere));
    EXPECT_NEAR (settledLevelDb (output, 0) - rmsDb (main, 0), 0.0, 0.05);
}

TEST (Sidechain, ASidechainOnEitherChannelDucks)
{
    struct Case
    {
        const char* name;
        int sidechainChannels;
        // Index of the sidechain channel to clear, so that only the other one carries the tone.
        int silentChannel;   // -1: none
    };

    // One live channel of two halves the mean to 0.25, while mono keeps 0.5. All three must still
    // duck equally, because the depth comes from the amount and not from the sidechain's level.
    const Case cases[] {
        { "stereo, left only", 2, 1 },
        { "stereo, right only", 2, 0 },
        { "mono", 1, -1 },
    };

    const auto main = makeSine (toneHz(), sampleRate, numSamples, 2, 0.25f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sidechain = makeSine (toneHz(), sampleRate, numSamples, c.sidechainChannels, 0.5f);

        if (c.silentChannel >= 0)
            sidechain.clear (c.silentChannel, 0, numSamples);

        auto fixture = makeFixture (c.sidechainChannels);
        fixture->set (paramIds::duckerEnable, 1.0f);
        fixture->set (paramIds::duckerAmount, 0.5f);
        const auto output = fixture->run (withSidechain (main, sidechain));

        // -6.02 dB is 20 log10 (1 - 0.5), the full amount.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (settledLevelDb (output, channel) - rmsDb (main, channel), -6.02, 0.05);
    }
}

TEST (Sidechain, AnalysesTheMeanOfItsChannelsOnlyWhileDuckerOrCrossSynthesisIsOn)
{
    struct Case
    {
        const char* name;
        bool ducker;
        bool crossSynthesis;
    };

    const Case cases[] {
        { "both off", false, false },
        { "ducker on", true, false },
        { "cross-synthesis on", false, true },
        { "both on", true, true },
    };

    const auto main = makeNoise (numSamples, 2, 0.1f, 51);
    auto sidechain = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f);
    // With channel 1 silent, the mean differs from channel 0 (0.25 against 0.5), so the magnitude
    // check below can tell averaging from reading one channel or summing.
    sidechain.clear (1, 0, numSamples);
    // One frame per hop of 2048 / 4 = 512 samples; the integer division drops the unfinished hop:
    // 36000 / 512 gives 70.
    const auto framesInRun = numSamples / (fftSize / 4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the fixture so that it is destroyed after it: the chain keeps a pointer
        // to the probe.
        SidechainProbe probe;
        auto fixture = makeFixture (2);
        fixture->processor->chain.addEffect (&probe);
        // makeFixture has already prepared once, but without the probe in the chain. Preparing
        // again sizes its lastMagnitudes before audio arrives.
        fixture->prepare();
        fixture->set (paramIds::duckerEnable, c.ducker ? 1.0f : 0.0f);
        fixture->set (paramIds::crossSynthEnable, c.crossSynthesis ? 1.0f : 0.0f);
        fixture->run (withSidechain (main, sidechain));

        if (! c.ducker && ! c.crossSynthesis)
        {
            // With no hand-over there is no spectrum to check, hence the continue.
            EXPECT_EQ (probe.handOvers, 0);
            continue;
        }

        // Once per hop, with channel 0's frame.
        EXPECT_EQ (probe.handOvers, framesInRun);

        // A half-scale tone on one channel of two is a quarter-scale mean: it reads
        // amplitude / 2 = 0.125 once scaled by 2 / fftSize.
        const auto scaled = probe.lastMagnitudes[(size_t) toneBin] * 2.0f / static_cast<float> (fftSize);
        EXPECT_NEAR (gainToDb (scaled), gainToDb (0.125), 0.05);
    }
}

TEST (Sidechain, WithoutTheBusTheDuckerHearsSilence)
{
    const auto main = makeSine (toneHz(), sampleRate, numSamples, 2, 0.25f);
    auto fixture = makeFixture (0);
    fixture->set (paramIds::duckerEnable, 1.0f);
    fixture->set (paramIds::duckerAmount, 1.0f);
    // With a low threshold and the full amount, even a faint signal taken for the sidechain, such
    // as the main input itself, would pull the tone down.
    fixture->set (paramIds::duckerThreshold, -60.0f);
    // Only the two main channels are passed, matching a layout whose sidechain bus is disabled.
    const auto output = fixture->run (main);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (settledLevelDb (output, channel) - rmsDb (main, channel), 0.0, 0.05);
}

TEST (Sidechain, DuckerReleasesOverTheReleaseTime)
{
    struct Case
    {
        float releaseSeconds;
    };

    const Case cases[] { { 0.1f }, { 0.3f } };
    constexpr int burstEnd = 12000;
    constexpr int windowSamples = 480;   // 10 ms, a whole number of tone periods
    // One second after the burst, several times the longer release of 0.3 s.
    const auto total = burstEnd + 48000;
    const auto main = makeSine (toneHz(), sampleRate, total, 2, 0.25f);
    auto sidechain = makeSine (toneHz(), sampleRate, total, 2, 0.5f);
    // The sidechain stops while the main tone goes on, so any later rise in level comes from the
    // ducker letting go.
    sidechain.clear (0, burstEnd, total - burstEnd);
    sidechain.clear (1, burstEnd, total - burstEnd);
    const auto steadyDb = rmsDb (main, 0, 0, windowSamples);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("release " + std::to_string (c.releaseSeconds) + " s");
        auto fixture = makeFixture (2);
        fixture->set (paramIds::duckerEnable, 1.0f);
        fixture->set (paramIds::duckerAmount, 1.0f);
        fixture->set (paramIds::duckerRelease, c.releaseSeconds);
        const auto output = fixture->run (withSidechain (main, sidechain));

        // The gain closes 63 % of the way back (-4 dB) one release time after the
        // sidechain stops, counted at the output, one frame late.
        const auto targetDb = steadyDb + static_cast<float> (gainToDb (1.0 - std::exp (-1.0)));
        int reached = -1;

        // A 480-sample window moves on by 48 samples, 1 ms, so the crossing is found to the
        // millisecond. The search starts at 14048, where the end of the burst reaches the output.
        for (int start = burstEnd + fftSize; start + windowSamples <= total; start += windowSamples / 10)
        {
            if (rmsDb (output, 0, start, windowSamples) >= targetDb)
            {
                // The centre of the window stands for its time: a hit in the very first window
                // counts as 240 samples, 5 ms.
                reached = start + windowSamples / 2;
                break;
            }
        }

        // Still -1 if the level never came back, which would make the time below meaningless.
        ASSERT_GT (reached, 0);
        const auto seconds = (reached - burstEnd - fftSize) / sampleRate;

        // The sidechain's last frames still hold part of the burst: allow one frame.
        EXPECT_GT (seconds, c.releaseSeconds - 0.005);
        // One frame is 2048 / 48000 = 43 ms, so a release of 0.1 s must measure between 95 and 143
        // ms.
        EXPECT_LT (seconds, c.releaseSeconds + fftSize / sampleRate);
    }
}

TEST (Sidechain, CrossSynthesisMagnitudeModeImposesTheSidechainSpectrum)
{
    // White noise through the spectrum of a tone: what comes out is the tone's spectrum.
    const auto main = makeNoise (numSamples, 2, 0.25f, 52);
    const auto sidechain = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f);
    auto fixture = makeFixture (2);
    fixture->set (paramIds::crossSynthEnable, 1.0f);
    // Mode 0 takes the magnitudes from the sidechain, mode 1 the phases.
    fixture->set (paramIds::crossSynthMode, 0.0f);
    fixture->set (paramIds::crossSynthBlend, 1.0f);
    const auto output = fixture->run (withSidechain (main, sidechain));
    const auto length = numSamples - settledStart;

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        // The tolerance is one bin, 23.4 Hz.
        EXPECT_NEAR (dominantFrequency (output, channel, sampleRate, settledStart, length), toneHz(), binFrequency (1, fftSize, sampleRate));

        const auto toneDb = bandLevelDb (output, channel, sampleRate, toneHz(), settledStart, length);

        for (const auto elsewhereHz : { 200.0, 4000.0, 12000.0 })
            EXPECT_LT (bandLevelDb (output, channel, sampleRate, elsewhereHz, settledStart, length), toneDb - 80.0);

        // The noise had energy everywhere: its spectrum is gone.
        EXPECT_GT (bandLevelDb (main, channel, sampleRate, 4000.0, settledStart, length), toneDb - 60.0);
    }
}

TEST (Sidechain, CrossSynthesisPhaseModeImposesTheSidechainPhase)
{
    // Same tone, the sidechain a radian ahead at half the level: the output is the
    // main signal's level with the sidechain's phase, one frame late.
    const auto main = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f);
    const auto sidechain = makeSine (toneHz(), sampleRate, numSamples, 2, 0.25f, 1.0);
    const auto reference = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f, 1.0);
    auto fixture = makeFixture (2);
    fixture->set (paramIds::crossSynthEnable, 1.0f);
    fixture->set (paramIds::crossSynthMode, 1.0f);
    fixture->set (paramIds::crossSynthBlend, 1.0f);
    const auto output = fixture->run (withSidechain (main, sidechain));
    const auto length = numSamples - settledStart;

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        // The null needs both properties right. With the main signal's phase left in place, the
        // difference would be 2 sin (0.5) = 0.96 of the tone's amplitude; with the sidechain's
        // level, it would be half.
        EXPECT_LT (nullDepthDb (slice (output, channel, settledStart, length), slice (reference, channel, settledStart - fftSize, length), 0), -100.0f);
    }
}

TEST (Sidechain, CrossSynthesisAtBlendZeroLeavesTheSignalUnchanged)
{
    // Noise fills the whole spectrum, so a change in any region would spoil the null against the
    // delayed input.
    const auto main = makeNoise (numSamples, 2, 0.25f, 53);
    const auto sidechain = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f);
    const auto length = numSamples - settledStart;

    for (const auto mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "Mag from SC" : "Phase from SC");
        auto fixture = makeFixture (2);
        fixture->set (paramIds::crossSynthEnable, 1.0f);
        fixture->set (paramIds::crossSynthMode, mode);
        fixture->set (paramIds::crossSynthBlend, 0.0f);
        const auto output = fixture->run (withSidechain (main, sidechain));

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (nullDepthDb (slice (output, channel, settledStart, length), slice (main, channel, settledStart - fftSize, length), 0), -100.0f);
    }
}

TEST (Sidechain, DuckerAndCrossSynthesisAfterANarrowingWorkOnTheMid)
{
    // The stereo stage folds a tone on the left alone to the mid (half of it in both
    // channels); the ducker and the cross-synthesis after it then act on that mid alike in
    // both channels, with the sidechain of the same hop.
    struct Case
    {
        const char* name;
        const char* enable;
        double sidechainPhase;
        double expectedGain;       // of the left input, in both outputs
        double expectedPhase;      // radians
    };

    // The 0.5 tone becomes a mid of 0.25. The ducker halves that to 0.125, a gain of 0.25 on the
    // input; the phase mode keeps 0.25, a gain of 0.5, and turns it by one radian.
    const Case cases[] {
        { "ducker at 0.5", paramIds::duckerEnable, 0.0, 0.25, 0.0 },
        { "cross-synthesis, sidechain phase", paramIds::crossSynthEnable, 1.0, 0.5, 1.0 },
    };

    auto main = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f);
    main.clear (1, 0, numSamples);
    const auto length = numSamples - settledStart;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sidechain = makeSine (toneHz(), sampleRate, numSamples, 2, 0.5f, c.sidechainPhase);
        auto fixture = makeFixture (2);
        fixture->set (paramIds::stereoEnable, 1.0f);
        fixture->set (paramIds::stereoWidth, 0.0f);
        fixture->set (paramIds::duckerAmount, 0.5f);
        fixture->set (paramIds::crossSynthMode, 1.0f);
        fixture->set (paramIds::crossSynthBlend, 1.0f);
        // The settings above are the same in both cases; this switch picks the effect under test.
        fixture->set (c.enable, 1.0f);
        const auto output = fixture->run (withSidechain (main, sidechain));
        const auto expected = makeSine (toneHz(), sampleRate, numSamples, 1, static_cast<float> (0.5 * c.expectedGain), c.expectedPhase);

        // Both slices come from the output, so they need no shift for the latency.
        EXPECT_LT (nullDepthDb (slice (output, 1, settledStart, length), slice (output, 0, settledStart, length), 0), -100.0f);

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE ("channel " + std::to_string (channel));
            EXPECT_LT (nullDepthDb (slice (output, channel, settledStart, length), slice (expected, 0, settledStart - fftSize, length), 0), -60.0f);
        }
    }
}

TEST (Sidechain, OutputDoesNotDependOnTheBlockSize)
{
    const auto main = makeNoise (12000, 2, 0.25f, 54);
    const auto sidechain = makeNoise (12000, 2, 0.5f, 55);

    auto run = [&] (int block)
    {
        // A new fixture for each size, so no state carries over from the render before.
        auto fixture = makeFixture (2, block);
        fixture->set (paramIds::duckerEnable, 1.0f);
        fixture->set (paramIds::duckerThreshold, -45.0f);
        fixture->set (paramIds::crossSynthEnable, 1.0f);
        fixture->set (paramIds::crossSynthMode, 1.0f);
        fixture->set (paramIds::crossSynthBlend, 0.4f);
        return fixture->run (withSidechain (main, sidechain));
    };

    const auto reference = run (blockSize);

    // Single samples, a size that does not divide the 512-sample hop, one that spans almost two
    // hops, and one of eight hops at once.
    for (const auto block : { 1, 37, 1000, 4096 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        const auto output = run (block);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (maxDifference (output, channel, reference, channel), 1.0e-6f);
    }
}

//==============================================================================
namespace
{
/** Renders with the offline host tool through the built VST3 module; returns false when it fails. */
bool renderWithHostTool (const juce::StringArray& extraArguments, const juce::File& wavFile, Buffer& rendered, juce::String& log)
{
    juce::StringArray arguments { "render", builtBundle().getFullPathName(), "--out", wavFile.getFullPathName(),
                                  "--rate", "48000", "--block", "512", "--seconds", "1" };
    arguments.addArray (extraArguments);

    double renderedRate = 0.0;
    // The file is read only after the tool has exited with 0. The rate found in it is not passed
    // on.
    return runHostTool (arguments, log) == 0 && readWav (wavFile, rendered, renderedRate);
}
} // namespace

TEST (Sidechain, HostToolDucksThroughTheSidechainBusOfTheBuiltModule)
{
    if (! hostToolAvailable())
        GTEST_SKIP() << "the offline host tool or the VST3 module is not built";

    // The same tone, level and amount as in the ducker test above, but parameters go by the names
    // the host sees, not by their ids.
    const juce::StringArray ducker { "--signal", "sine:1125:0.25", "--param", "Ducker Enable=1", "--param", "Ducker Amount=0.5" };

    struct Case
    {
        const char* name;
        const char* sidechain;
        double expectedDb;
    };

    // The silent case keeps the ducker on: if the module fed its main input to the sidechain, the
    // level would drop here too.
    const Case cases[] {
        { "a loud sidechain ducks by the amount", "sine:1125:0.5", -6.02 },
        { "a silent sidechain leaves the signal", "silence", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deletes the file when it goes out of scope, so it has to outlive both the render and the
        // reading.
        juce::TemporaryFile wavFile (".wav");
        // A copy, so that one case's sidechain argument does not stay for the next.
        auto arguments = ducker;
        arguments.addArray ({ "--sidechain", c.sidechain });
        Buffer rendered;
        juce::String log;

        ASSERT_TRUE (renderWithHostTool (arguments, wavFile.getFile(), rendered, log)) << log;
        ASSERT_EQ (rendered.getNumChannels(), 2);
        // One second at 48 kHz, as asked for in renderWithHostTool.
        ASSERT_EQ (rendered.getNumSamples(), 48000);
        ASSERT_TRUE (allFinite (rendered));

        const auto input = makeSine (1125.0, sampleRate, 48000, 1, 0.25f);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (rmsDb (rendered, channel, settledStart) - rmsDb (input, 0), c.expectedDb, 0.05);
    }
}
