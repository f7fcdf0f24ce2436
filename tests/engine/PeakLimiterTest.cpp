#include "AllocationCounter.h"
#include "TestSupport.h"

#include "engine/PeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Runs the limiter over `input` in blocks of `block` samples. */
Buffer limit (PeakLimiter& limiter, const Buffer& input, int block = blockSize)
{
    Buffer output (input);
    Buffer work (input.getNumChannels(), block);

    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const auto length = std::min (block, input.getNumSamples() - start);
        work.setSize (input.getNumChannels(), length, false, false, true);

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            work.copyFrom (channel, 0, input, channel, start, length);

        limiter.process (work);

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            output.copyFrom (channel, start, work, channel, 0, length);
    }

    return output;
}

float dbToGain (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}
} // namespace

TEST (PeakLimiter, CeilingIsMinusPointOneDecibel)
{
    EXPECT_NEAR (gainToDb (PeakLimiter::ceilingGain()), -0.1, 1.0e-5);
}

TEST (PeakLimiter, SignalsBelowTheCeilingPassBitForBit)
{
    struct Case
    {
        const char* name;
        Buffer input;
    };

    const Case cases[] {
        { "-20 dBFS sine", makeSine (1000.0, sampleRate, 48000, 2, dbToGain (-20.0)) },
        { "-0.2 dBFS sine", makeSine (97.0, sampleRate, 48000, 2, dbToGain (-0.2)) },
        { "noise just under the ceiling", makeNoise (48000, 2, PeakLimiter::ceilingGain(), 5) },
        { "silence", makeConstant (4096, 2, 0.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PeakLimiter limiter;
        limiter.prepare (sampleRate);
        const auto output = limit (limiter, c.input);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (maxDifference (output, channel, c.input, channel), 0.0f);
    }
}

TEST (PeakLimiter, LoudSignalsNeverExceedTheCeiling)
{
    struct Case
    {
        const char* name;
        Buffer input;
    };

    auto burst = makeSine (1000.0, sampleRate, 24000, 2, dbToGain (-20.0));
    const auto loud = makeSine (1000.0, sampleRate, 4800, 2, dbToGain (12.0));

    for (int channel = 0; channel < 2; ++channel)
        burst.copyFrom (channel, 9600, loud, channel, 0, loud.getNumSamples());

    auto lopsided = makeNoise (24000, 2, dbToGain (24.0), 17);
    lopsided.applyGain (1, 0, lopsided.getNumSamples(), 0.1f);

    const Case cases[] {
        { "+12 dBFS sine burst", burst },
        { "+24 dBFS noise", makeNoise (24000, 2, dbToGain (24.0), 9) },
        { "impulses of 100", makeImpulse (24000, 2, 3000, 100.0f) },
        { "full-scale constant", makeConstant (24000, 2, 1.0f) },
        { "loud left, quiet right", lopsided },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PeakLimiter limiter;
        limiter.prepare (sampleRate);

        for (const auto block : { blockSize, 1, 333 })
        {
            const auto output = limit (limiter, c.input, block);

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_LE (peak (output, channel), PeakLimiter::ceilingGain()) << "block " << block;
        }
    }
}

TEST (PeakLimiter, AppliesOneGainToAllChannelsWithoutDelay)
{
    PeakLimiter limiter;
    limiter.prepare (sampleRate);

    // Left overshoots at sample 100 only; right is quiet throughout.
    auto input = makeSine (440.0, sampleRate, 2048, 2, 0.25f);
    input.setSample (0, 100, 4.0f);
    const auto output = limit (limiter, input);

    // The over happens on the very sample that needs it: no lookahead, no latency.
    EXPECT_FLOAT_EQ (output.getSample (0, 100), PeakLimiter::ceilingGain());
    EXPECT_EQ (output.getSample (0, 99), input.getSample (0, 99));

    for (int sample = 100; sample < 2048; ++sample)
    {
        const auto inputRight = input.getSample (1, sample);

        if (std::abs (inputRight) > 0.01f && sample != 100)
        {
            const auto gainLeft = output.getSample (0, sample) / input.getSample (0, sample);
            const auto gainRight = output.getSample (1, sample) / inputRight;
            ASSERT_NEAR (gainLeft, gainRight, 1.0e-5f) << "sample " << sample;
        }
    }

    EXPECT_LT (output.getSample (1, 101) / input.getSample (1, 101), 0.3f);
}

TEST (PeakLimiter, HoldsThenRecoversWithTheReleaseTime)
{
    PeakLimiter limiter;
    limiter.prepare (sampleRate);

    // A +12 dBFS step then a constant 0.5: output / input is the gain, sample by sample.
    const auto overLength = 480;
    const auto length = static_cast<int> (sampleRate);
    auto input = makeConstant (length, 2, 0.5f);

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (input.getWritePointer (channel), dbToGain (12.0), overLength);

    const auto output = limit (limiter, input);
    const auto depth = 1.0 - PeakLimiter::ceilingGain() / dbToGain (12.0);
    const auto holdSamples = static_cast<int> (PeakLimiter::holdMs * 0.001 * sampleRate);
    const auto releaseSamples = PeakLimiter::releaseMs * 0.001 * sampleRate;
    const auto lastOver = overLength - 1;

    // Throughout the hold the gain stays at the over's full depth.
    for (const auto samplesAfter : { 1, 480, holdSamples - 1 })
        EXPECT_NEAR (output.getSample (0, lastOver + samplesAfter) / 0.5f, 1.0 - depth, 1.0e-6) << samplesAfter;

    struct Case
    {
        const char* name;
        double secondsAfterHold;
    };

    const Case cases[] { { "10 ms", 0.01 }, { "50 ms", 0.05 }, { "150 ms", 0.15 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto samplesAfter = static_cast<int> (c.secondsAfterHold * sampleRate);
        const auto gain = output.getSample (0, lastOver + holdSamples + samplesAfter) / 0.5f;
        const auto expected = 1.0 - depth * std::exp (-(samplesAfter + 1) / releaseSamples);
        EXPECT_NEAR (gain, expected, 1.0e-4);
    }

    // 50 ms into the release the reduction is down to 1/e of its depth: about -2.8 dB.
    EXPECT_NEAR (gainToDb (output.getSample (0, lastOver + holdSamples + 2400) / 0.5f), -2.81, 0.02);

    // After a second the gain is exactly 1 again.
    EXPECT_EQ (output.getSample (0, length - 1), 0.5f);
}

TEST (PeakLimiter, TurnsSustainedOverloadsDownWithoutDistortion)
{
    // A steady sine driven over the ceiling comes out as the same sine, lower: after the
    // first 30 ms nothing but the tone is left, and no sample passes the ceiling.
    struct Case
    {
        double frequencyHz;
        double overDb;
    };

    const Case cases[] {
        { 40.0, 3.0 }, { 40.0, 24.0 }, { 100.0, 12.0 }, { 441.0, 6.0 }, { 997.0, 24.0 },
        { 3150.0, 12.0 }, { 10000.0, 24.0 }, { 7919.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequencyHz) + " Hz, " + juce::String (c.overDb) + " dB over");
        PeakLimiter limiter;
        limiter.prepare (sampleRate);

        const auto amplitude = PeakLimiter::ceilingGain() * dbToGain (c.overDb);
        const auto input = makeSine (c.frequencyHz, sampleRate, static_cast<int> (sampleRate), 2, amplitude);
        const auto output = limit (limiter, input);
        EXPECT_LE (peak (output, 0), PeakLimiter::ceilingGain());

        const auto settled = static_cast<int> (0.03 * sampleRate);
        EXPECT_LT (residualAfterToneDb (output, 0, sampleRate, c.frequencyHz, settled), -60.0);
    }
}

TEST (PeakLimiter, HoldsItsGainThroughWholePeriodsOfTheLowestNotes)
{
    // A sustained low note over the ceiling whose waveform peaks once a period (a fundamental
    // with its second harmonic, as a bass shifted down to the bottom of the range sounds):
    // once the first peak has set the gain, it stays put through every period, so the note
    // comes out whole, lower, with nothing made below 10 Hz. A hold shorter than the period
    // lets the gain recover between peaks and dip again at each, a 20 Hz wobble of up to
    // 1.5 dB that leaves products 38 dB under the note below 10 Hz.
    const auto numSamples = static_cast<int> (4.0 * sampleRate);
    const auto settled = static_cast<int> (0.1 * sampleRate);

    for (const auto frequencyHz : { 20.0, 25.0, 30.0 })
    {
        SCOPED_TRACE (juce::String (frequencyHz) + " Hz");
        Buffer input (2, numSamples);

        for (int sample = 0; sample < numSamples; ++sample)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * frequencyHz * sample / sampleRate;
            const auto value = static_cast<float> (1.5 * (std::sin (phase) + 0.5 * std::sin (2.0 * phase - 1.2)));
            input.setSample (0, sample, value);
            input.setSample (1, sample, value);
        }

        PeakLimiter limiter;
        limiter.prepare (sampleRate);
        const auto output = limit (limiter, input);

        auto lowestGain = 1.0, highestGain = 0.0;

        for (int sample = settled; sample < numSamples; ++sample)
        {
            const auto x = static_cast<double> (input.getSample (0, sample));

            if (std::abs (x) > 0.1)
            {
                const auto gain = static_cast<double> (output.getSample (0, sample)) / x;
                lowestGain = std::min (lowestGain, gain);
                highestGain = std::max (highestGain, gain);
            }
        }

        EXPECT_LT (gainToDb (highestGain / lowestGain), 0.001);
        EXPECT_LT (bandPowerDb (output, 0, sampleRate, 0.0, 10.0, settled) - bandPowerDb (output, 0, sampleRate, 0.0, sampleRate, settled), -90.0);
    }
}

TEST (PeakLimiter, ProcessDoesNotAllocate)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are compiled out";

    PeakLimiter limiter;
    limiter.prepare (sampleRate);
    auto buffer = makeNoise (blockSize, 2, 8.0f, 2);
    size_t allocations = 0;

    {
        ScopedAllocationCount count;
        limiter.process (buffer);
        limiter.prepare (sampleRate);
        limiter.process (buffer);
        allocations = count.count();
    }

    EXPECT_EQ (allocations, 0u);
}
