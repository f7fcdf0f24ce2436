#include "AllocationCounter.h"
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
            EXPECT_GT (bandLevelDb (output, channel, sampleRate, c.copyHz, settledStart), inputLevelDb + gainToDb (c.mix) - 6.0);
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
        ASSERT_TRUE (harmonizer.channels[0].initialised);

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

        EXPECT_FALSE (harmonizer.channels[0].initialised);
    }
}

TEST (SpectralHarmonizer, AllocatesNothingInProcessOrAtFrameSizeSwitches)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are compiled out in this build";

    SpectralHarmonizer harmonizer;
    harmonizer.interval = 7.0f;
    EXPECT_EQ (allocationsAcrossFrameSizes (harmonizer, sampleRate, 8), 0u);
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
