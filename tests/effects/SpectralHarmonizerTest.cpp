#include "TestSupport.h"

#include "effects/SpectralHarmonizer.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;   // the default frame size
constexpr int signalSamples = 48000;
constexpr int settledStart = 4 * fftSize;
constexpr float toneAmplitude = 0.25f;

/** The processor's output minus its input delayed by the one-frame latency: what the effect added. */
Buffer addedSignal (const Buffer& input, const Buffer& output, int latency = fftSize)
{
    Buffer added (input.getNumChannels(), input.getNumSamples());
    added.clear();

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
    {
        added.copyFrom (channel, latency, output, channel, latency, input.getNumSamples() - latency);
        added.addFrom (channel, latency, input, channel, 0, input.getNumSamples() - latency, -1.0f);
    }

    return added;
}

Spectrum toneFrame (int frameIndex)
{
    return noisyToneFrame (987.6, 0.3f, 0.02f, 11, sampleRate, fftSize, frameIndex);
}
} // namespace

TEST (SpectralHarmonizer, KeepsDryToneAndAddsCopyAtInterval)
{
    struct Case
    {
        const char* name;
        float interval;
        float mix;
        double copyHz;
    };

    const Case cases[] {
        { "octave up, full mix", 12.0f, 1.0f, 2000.0 },
        { "octave down, full mix", -12.0f, 1.0f, 500.0 },
        { "fifth up, half mix", 7.0f, 0.5f, 1498.307 },
    };

    const auto input = makeSine (1000.0, sampleRate, signalSamples, 2, toneAmplitude);
    const auto inputLevelDb = bandLevelDb (input, 0, sampleRate, 1000.0, settledStart);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate);
        fixture.set (paramIds::harmonizerInterval, c.interval);
        fixture.set (paramIds::harmonizerMix, c.mix);

        // Switched on once whole frames of the tone arrive.
        const auto output = fixture.run (input, 512, [&fixture] (int start)
        {
            if (start == 2 * fftSize)
                fixture.set (paramIds::harmonizerEnable, 1.0f);
        });
        ASSERT_TRUE (allFinite (output));
        const auto copy = addedSignal (input, output);

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (channel);
            EXPECT_NEAR (bandLevelDb (output, channel, sampleRate, 1000.0, settledStart), inputLevelDb, 0.5);
            EXPECT_NEAR (dominantFrequency (copy, channel, sampleRate, settledStart), c.copyHz, 0.5);
            EXPECT_NEAR (bandLevelDb (output, channel, sampleRate, c.copyHz, settledStart), inputLevelDb + gainToDb (c.mix), 1.5);
        }
    }
}

TEST (SpectralHarmonizer, CopyIsAsLoudAsTheInputAndFreeOfHopRateSidebands)
{
    // At mix 1 a steady tone's copy comes out at the tone's own level, whatever the interval,
    // the frame size and the tone's place between bins, and carries no buzz: no sidebands at
    // multiples of the hop rate (sample rate / hop) either side of it.
    struct Case
    {
        int fftSize;
        std::vector<double> binOffsets;
    };

    const Case cases[] {
        { 1024, { 0.0, 0.3 } },
        { 2048, { 0.0, 0.5 } },
        { 4096, { 0.25, 0.5 } },
    };

    const float intervals[] { -24.0f, -19.0f, -12.0f, -7.0f, -1.0f, 1.0f, 4.0f, 7.0f, 12.0f, 19.0f, 24.0f };
    constexpr double levelToleranceDb = 1.5;
    constexpr double sidebandCeilingDb = -50.0;

    for (const auto& c : cases)
    {
        const auto hopRateHz = sampleRate / (c.fftSize / 4);
        const auto length = 12 * c.fftSize + signalSamples;
        const auto measureStart = 8 * c.fftSize;

        for (const auto offset : c.binOffsets)
        {
            const auto toneHz = binFrequency (43 * c.fftSize / 2048, c.fftSize, sampleRate) + offset * sampleRate / c.fftSize;
            const auto input = makeSine (toneHz, sampleRate, length, 1, toneAmplitude);
            const auto toneDb = bandLevelDb (input, 0, sampleRate, toneHz, measureStart);

            for (const auto interval : intervals)
            {
                SCOPED_TRACE (juce::String (c.fftSize) + " samples, " + juce::String (toneHz, 2) + " Hz, "
                              + juce::String (interval) + " semitones");
                ProcessorFixture fixture (sampleRate, 512, 1);
                fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.fftSize)));
                fixture.set (paramIds::harmonizerEnable, 1.0f);
                fixture.set (paramIds::harmonizerInterval, interval);
                fixture.set (paramIds::harmonizerMix, 1.0f);
                fixture.prepare();

                const auto output = fixture.run (input);
                ASSERT_TRUE (allFinite (output));
                const auto copy = addedSignal (input, output, c.fftSize);
                const auto copyHz = toneHz * std::pow (2.0, interval / 12.0);
                const auto copyDb = bandLevelDb (copy, 0, sampleRate, copyHz, measureStart);

                EXPECT_NEAR (copyDb, toneDb, levelToleranceDb);

                for (int multiple = 1; multiple <= 2; ++multiple)
                {
                    for (const auto side : { -1.0, 1.0 })
                    {
                        const auto sidebandHz = copyHz + side * multiple * hopRateHz;

                        if (sidebandHz > 0.0)
                        {
                            EXPECT_LT (bandLevelDb (copy, 0, sampleRate, sidebandHz, measureStart) - copyDb, sidebandCeilingDb) << sidebandHz << " Hz";
                        }
                    }
                }
            }
        }
    }
}

TEST (SpectralHarmonizer, DropsCopiesMovedBelowTwentyHertzOrPastTheTop)
{
    // A copy that would lie below about 20 Hz or above the top bin is not made: nothing is
    // folded back or piled onto the edge bins, and the dry tone passes alone.
    struct Case
    {
        const char* name;
        double rate;
        double toneHz;
        float interval;
        bool kept;
    };

    const Case cases[] {
        { "11.03 kHz an octave up at 44.1 kHz", 44100.0, 11030.0, 12.0f, false },
        { "70 Hz two octaves down", 48000.0, 70.0, -24.0f, false },
        { "10.9 kHz an octave up to 21.8 kHz at 44.1 kHz", 44100.0, 10900.0, 12.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (c.rate, 512, 1);
        fixture.set (paramIds::harmonizerEnable, 1.0f);
        fixture.set (paramIds::harmonizerInterval, c.interval);
        fixture.set (paramIds::harmonizerMix, 1.0f);
        fixture.prepare();

        const auto input = makeSine (c.toneHz, c.rate, static_cast<int> (2.0 * c.rate), 1, toneAmplitude);
        const auto output = fixture.run (input);
        ASSERT_TRUE (allFinite (output));
        const auto copy = addedSignal (input, output);
        const auto inputDb = rmsDb (input, 0, settledStart);

        if (c.kept)
        {
            EXPECT_NEAR (rmsDb (copy, 0, settledStart), inputDb, 1.5);
        }
        else if (c.interval < 0.0f)
        {
            // Read where the copy would lie: while a downward copy is on, the output's lows
            // pass a sub-sonic filter that turns the dry tone's phase, so output less input
            // is no longer the copy alone.
            const auto copyBandHz = 2.0 * c.toneHz * std::pow (2.0, c.interval / 12.0);
            EXPECT_LT (bandPowerDb (output, 0, c.rate, 0.0, copyBandHz, settledStart), inputDb - 60.0);
        }
        else
        {
            EXPECT_LT (rmsDb (copy, 0, settledStart), inputDb - 60.0);
        }

        if (c.interval > 0.0f && ! c.kept)
        {
            EXPECT_LT (bandPowerDb (output, 0, c.rate, 21000.0, c.rate / 2.0, settledStart), inputDb - 60.0);
        }
    }
}

TEST (SpectralHarmonizer, LeavesFrameUnchangedBelowMixOrIntervalThreshold)
{
    struct Case
    {
        const char* name;
        float interval;
        float mix;
    };

    const Case cases[] {
        { "mix just below", 12.0f, 0.009f },
        { "mix zero", 7.0f, 0.0f },
        { "interval just above minus threshold", -0.09f, 1.0f },
        { "interval just below threshold", 0.09f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectralHarmonizer harmonizer;
        harmonizer.prepare (sampleRate, fftSize, 2);

        // An active frame first, so the skip also has to let go of the running phases.
        harmonizer.interval = 12.0f;
        harmonizer.mix = 0.5f;
        auto first = toneFrame (0);
        harmonizer.process (first.magnitudes.data(), first.phases.data(), fftSize / 2 + 1, 0);

        harmonizer.interval = c.interval;
        harmonizer.mix = c.mix;

        for (int frame = 1; frame < 4; ++frame)
        {
            const auto input = toneFrame (frame);
            auto magnitudes = input.magnitudes;
            auto phases = input.phases;
            harmonizer.process (magnitudes.data(), phases.data(), fftSize / 2 + 1, 0);
            EXPECT_EQ (magnitudes, input.magnitudes);
            EXPECT_EQ (phases, input.phases);
        }
    }
}

TEST (SpectralHarmonizer, CopyComesOutAtTheSameLevelHoweverItStarts)
{
    enum class Start
    {
        onSound,       // switched on once whole frames of the tone arrive
        overSilence,   // switched on during silence, the tone follows
        streamStart    // on from the first sample, the tone too
    };

    struct Setting
    {
        const char* name;
        float interval;
        float mix;
    };

    const Setting settings[] {
        { "octave up, full mix", 12.0f, 1.0f },
        { "octave up, half mix", 12.0f, 0.5f },
        { "fifth up, half mix", 7.0f, 0.5f },
        { "octave down, full mix", -12.0f, 1.0f },
    };

    const int frameSizes[] { 1024, 2048, 4096 };
    const double binOffsets[] { 0.0, 0.5 };   // on a bin and midway between two

    for (const auto frameSize : frameSizes)
    {
        for (const auto offset : binOffsets)
        {
            const auto toneHz = binFrequency (43 * frameSize / 2048, frameSize, sampleRate) + offset * sampleRate / frameSize;

            for (const auto& setting : settings)
            {
                const auto copyHz = toneHz * std::pow (2.0, setting.interval / 12.0);
                const auto toneStart = 6 * frameSize;
                const auto length = toneStart + 16 * frameSize;
                const auto measureStart = toneStart + 4 * frameSize;
                auto input = makeSine (toneHz, sampleRate, length, 2, toneAmplitude);
                auto silentLead = input;

                for (int channel = 0; channel < 2; ++channel)
                    silentLead.clear (channel, 0, toneStart);

                const auto copyLevel = [&] (Start start)
                {
                    ProcessorFixture fixture (sampleRate);
                    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (frameSize)));
                    fixture.set (paramIds::harmonizerInterval, setting.interval);
                    fixture.set (paramIds::harmonizerMix, setting.mix);

                    if (start != Start::onSound)
                        fixture.set (paramIds::harmonizerEnable, 1.0f);

                    const auto& source = start == Start::overSilence ? silentLead : input;
                    const auto output = fixture.run (source, 512, [&fixture, start, toneStart] (int blockStart)
                    {
                        if (start == Start::onSound && blockStart == toneStart)
                            fixture.set (paramIds::harmonizerEnable, 1.0f);
                    });

                    EXPECT_TRUE (allFinite (output));
                    const auto copy = addedSignal (source, output, frameSize);
                    std::array<double, 2> measured {};

                    for (int channel = 0; channel < 2; ++channel)
                    {
                        measured[(size_t) channel] = bandLevelDb (output, channel, sampleRate, copyHz, measureStart);
                        EXPECT_NEAR (dominantFrequency (copy, channel, sampleRate, measureStart), copyHz, 0.5);
                    }

                    return measured;
                };

                const auto reference = copyLevel (Start::onSound);

                for (const auto start : { Start::overSilence, Start::streamStart })
                {
                    SCOPED_TRACE (juce::String (setting.name) + ", frame " + juce::String (frameSize) + ", "
                                  + juce::String (offset) + " bin off centre, "
                                  + (start == Start::overSilence ? "on over silence" : "from the stream start"));
                    const auto levels = copyLevel (start);

                    for (int channel = 0; channel < 2; ++channel)
                    {
                        EXPECT_NEAR (levels[(size_t) channel], reference[(size_t) channel], 1.0);
                    }
                }
            }
        }
    }
}

TEST (SpectralHarmonizer, BassLineCopiesCarryNoClicks)
{
    // A legato bass line has harmonics a bin or two apart, so peaks merge, split and change
    // their partials from frame to frame, most of all at each note change; at a frame of 1024
    // the bass can fall away from bin 1 with no peak at all below a faint one far above it.
    // The copy stays as smooth as the bass: above 4 kHz, where the line has only the faint
    // edges of its note changes, the output's peak stays within 6 dB of the input's, and no
    // sample's second difference outgrows the saw's own sharpest bend by half.
    struct Case
    {
        const char* name;
        const char* enableId;
        const char* amountId;
        float amount;
        float mix;   // harmonizer mix; unused by the shift
    };

    const Case cases[] {
        { "harmonizer a fifth up", paramIds::harmonizerEnable, paramIds::harmonizerInterval, 7.0f, 0.6f },
        { "harmonizer an octave down", paramIds::harmonizerEnable, paramIds::harmonizerInterval, -12.0f, 0.5f },
        { "shift an octave down", paramIds::shiftEnable, paramIds::shiftSemitones, -12.0f, 0.0f },
    };

    constexpr double clickBandHz = 4000.0;
    constexpr double allowedRiseAboveClickBandDb = 6.0;
    constexpr float largestBendRatio = 1.5f;
    const auto totalSamples = static_cast<int> (2.0 * sampleRate);
    const auto input = makeBassLine (sampleRate, totalSamples);
    const auto inputBend = largestSecondDifference (input, 0, 0, totalSamples);
    const auto inputAboveClickBandDbfs = highPassPeakDb (input, 0, sampleRate, clickBandHz, 0, totalSamples);

    for (const auto& c : cases)
    {
        for (const auto choice : { 0, 1, 2 })
        {
            const auto size = fftSizeForChoice (choice);
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (size));
            ProcessorFixture fixture (sampleRate, 512);
            fixture.set (paramIds::fftSize, static_cast<float> (choice));
            fixture.set (c.enableId, 1.0f);
            fixture.set (c.amountId, c.amount);
            fixture.set (paramIds::harmonizerMix, c.mix);
            fixture.prepare();
            const auto output = fixture.run (input);

            const auto start = 2 * size;
            const auto length = totalSamples - start;
            EXPECT_LT (highPassPeakDb (output, 0, sampleRate, clickBandHz, start, length), inputAboveClickBandDbfs + allowedRiseAboveClickBandDb);
            EXPECT_LT (largestSecondDifference (output, 0, start, length), largestBendRatio * inputBend);
        }
    }
}
