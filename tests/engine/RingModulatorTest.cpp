#include "AllocationCounter.h"
#include "TestSupport.h"

#include "engine/RingModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 256;
constexpr int numChannels = 2;
constexpr int fadeHostSamples = 64;   // 128 oversampled samples at 1/128 each
constexpr double twoPi = 6.283185307179586;

/** A ring modulator prepared at 48 kHz, driven the way the processor drives it. */
struct ModulatorFixture
{
    explicit ModulatorFixture (int blockSize = preparedBlockSize)
    {
        modulator.prepare (sampleRate, blockSize, numChannels);
    }

    /** The parameter feed's switch: a start from silence requests a reset. */
    void setEnabled (bool on) { modulator.setEnabled (on); }

    /** Processes `input` in blocks; like the processor, skips blocks while the modulator is silent.
        `beforeBlock` gets the block's first sample index. */
    Buffer run (const Buffer& input, int blockSize, const std::function<void (int)>& beforeBlock = nullptr)
    {
        Buffer output (input);
        Buffer block (input.getNumChannels(), blockSize);

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto length = std::min (blockSize, input.getNumSamples() - start);

            if (beforeBlock)
                beforeBlock (start);

            block.setSize (input.getNumChannels(), length, false, false, true);

            for (int channel = 0; channel < input.getNumChannels(); ++channel)
                block.copyFrom (channel, 0, input, channel, start, length);

            if (modulator.isAudible())
                modulator.process (block);

            for (int channel = 0; channel < input.getNumChannels(); ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }

        return output;
    }

    /** Processes `numSamples` of a constant signal and returns nothing: for driving the fades. */
    void advance (int numSamples, float value = 0.5f)
    {
        auto buffer = makeConstant (numSamples, numChannels, value);
        modulator.process (buffer);
    }

    RingModulator modulator;
};

double carrierIncrement (float frequencyHz)
{
    return static_cast<double> (frequencyHz) * twoPi / (2.0 * sampleRate);
}
} // namespace

TEST (RingModulator, DoesNothingBeforePrepare)
{
    RingModulator modulator;
    modulator.enabled = true;
    const auto input = makeSine (1000.0, sampleRate, 512, numChannels);
    auto buffer = input;

    modulator.process (buffer);

    EXPECT_EQ (maxDifference (buffer, 0, input, 0), 0.0f);
    EXPECT_EQ (maxDifference (buffer, 1, input, 1), 0.0f);
}

TEST (RingModulator, MixReachesFullAfter64HostSamplesFromSilence)
{
    ModulatorFixture fixture;
    fixture.setEnabled (true);
    EXPECT_TRUE (fixture.modulator.resetPending);

    fixture.advance (fadeHostSamples - 1);
    EXPECT_FLOAT_EQ (fixture.modulator.mix, 126.0f / 128.0f);
    EXPECT_FALSE (fixture.modulator.resetPending);

    fixture.advance (1);
    EXPECT_EQ (fixture.modulator.mix, 1.0f);
}

TEST (RingModulator, SwitchOffFadesOverSixtyFourSamplesThenReturnsToTheDirectInput)
{
    ModulatorFixture fixture;
    fixture.setEnabled (true);
    fixture.advance (4096);
    ASSERT_EQ (fixture.modulator.mix, 1.0f);
    ASSERT_EQ (fixture.modulator.pathMix, 1.0f);

    fixture.setEnabled (false);
    fixture.advance (fadeHostSamples - 1);
    EXPECT_GT (fixture.modulator.mix, 0.0f);
    fixture.advance (1);
    EXPECT_EQ (fixture.modulator.mix, 0.0f);

    // The oversampler's filters leave the signal path through a crossfade of a few ms.
    const auto crossfadeSamples = static_cast<int> (std::round (RingModulator::pathCrossfadeSeconds * sampleRate));
    EXPECT_TRUE (fixture.modulator.isAudible());

    const auto input = makeSine (1000.0, sampleRate, crossfadeSamples - fadeHostSamples, numChannels);
    auto buffer = input;
    fixture.modulator.process (buffer);

    EXPECT_FALSE (fixture.modulator.isAudible());
    EXPECT_EQ (buffer.getSample (0, buffer.getNumSamples() - 1), input.getSample (0, input.getNumSamples() - 1));
    EXPECT_EQ (buffer.getSample (1, buffer.getNumSamples() - 1), input.getSample (1, input.getNumSamples() - 1));
}

TEST (RingModulator, SwitchOnFromSilenceStartsFromAClearedOversamplerAtPhaseZero)
{
    const auto warmUp = makeNoise (4096, numChannels, 0.5f, 7);
    const auto input = makeSine (700.0, sampleRate, 2048, numChannels, 0.5f);

    ModulatorFixture used;
    used.modulator.frequency = 313.0f;
    used.setEnabled (true);
    used.run (warmUp, preparedBlockSize);
    used.setEnabled (false);
    used.run (warmUp, preparedBlockSize);
    ASSERT_FALSE (used.modulator.isAudible());

    used.setEnabled (true);
    EXPECT_TRUE (used.modulator.resetPending);
    const auto restarted = used.run (input, preparedBlockSize);

    ModulatorFixture fresh;
    fresh.modulator.frequency = 313.0f;
    fresh.setEnabled (true);
    const auto reference = fresh.run (input, preparedBlockSize);

    EXPECT_EQ (maxDifference (restarted, 0, reference, 0), 0.0f);
    EXPECT_EQ (maxDifference (restarted, 1, reference, 1), 0.0f);
}

TEST (RingModulator, SwitchOnDuringTheFadeOutReversesWithoutReset)
{
    ModulatorFixture fixture;
    fixture.modulator.frequency = 440.0f;
    fixture.setEnabled (true);
    fixture.advance (1000);
    const auto phaseBefore = fixture.modulator.phase;

    fixture.setEnabled (false);
    fixture.advance (32);
    EXPECT_FLOAT_EQ (fixture.modulator.mix, 0.5f);

    fixture.setEnabled (true);
    EXPECT_FALSE (fixture.modulator.resetPending);
    fixture.advance (16);
    EXPECT_FLOAT_EQ (fixture.modulator.mix, 0.75f);

    // The carrier ran on through both blocks (48 host samples, 96 oversampled).
    const auto expected = std::fmod (phaseBefore + 96.0 * carrierIncrement (440.0f), twoPi);
    EXPECT_NEAR (fixture.modulator.phase, expected, 1.0e-9);
}

TEST (RingModulator, ResetRequestWhileCrossfadingBackIsIgnored)
{
    ModulatorFixture fixture;
    fixture.modulator.frequency = 440.0f;
    fixture.setEnabled (true);
    fixture.advance (1000);

    fixture.setEnabled (false);
    fixture.advance (fadeHostSamples);
    ASSERT_EQ (fixture.modulator.mix, 0.0f);
    ASSERT_GT (fixture.modulator.pathMix, 0.0f);
    const auto phaseBefore = fixture.modulator.phase;

    // From the feed's point of view the modulator starts from silence (mix 0), but the
    // oversampled path is still part of the output: clearing it now would click.
    fixture.setEnabled (true);
    ASSERT_TRUE (fixture.modulator.resetPending);
    fixture.advance (8);

    EXPECT_FALSE (fixture.modulator.resetPending);
    EXPECT_NEAR (fixture.modulator.phase, std::fmod (phaseBefore + 16.0 * carrierIncrement (440.0f), twoPi), 1.0e-9);
}

TEST (RingModulator, ConstantInputBecomesTheCarrierAtFullMix)
{
    struct Case
    {
        const char* name;
        float carrierHz;
    };

    const Case cases[] { { "440 Hz", 440.0f }, { "20 Hz", 20.0f }, { "5 kHz", 5000.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatorFixture fixture;
        fixture.modulator.frequency = c.carrierHz;
        fixture.setEnabled (true);

        const auto length = static_cast<int> (sampleRate);
        const auto output = fixture.run (makeConstant (length, numChannels, 1.0f), preparedBlockSize);
        const auto settle = length / 4;

        // A cosine of amplitude 1: RMS -3.01 dB, no DC left (the mix is complete).
        EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, settle), c.carrierHz, c.carrierHz * 0.005);
        EXPECT_NEAR (rmsDb (output, 0, settle), -3.0103f, 0.05f);
        EXPECT_NEAR (output.getRMSLevel (1, settle, length - settle), output.getRMSLevel (0, settle, length - settle), 1.0e-6f);

        double sum = 0.0;

        for (int sample = settle; sample < length; ++sample)
            sum += output.getSample (0, sample);

        EXPECT_NEAR (sum / (length - settle), 0.0, 2.0e-3);
        EXPECT_NEAR (peak (output, 0, settle), 1.0f, 0.01f);
    }
}

TEST (RingModulator, SwitchingOnAndOffDoesNotClick)
{
    struct Case
    {
        const char* name;
        double toneHz;
        float carrierHz;
        int blockSize;
    };

    const Case cases[] {
        { "1 kHz tone, 440 Hz carrier", 1000.0, 440.0f, 64 },
        { "3 kHz tone, 100 Hz carrier", 3000.0, 100.0f, preparedBlockSize },
        { "200 Hz tone, 2 kHz carrier, odd blocks", 200.0, 2000.0f, 67 },
        { "8 kHz tone, 20 Hz carrier", 8000.0, 20.0f, 64 },
    };

    // Switch times in samples: on, off, on again while the output is still crossfading
    // back to the direct input (64-sample blocks), off, on again from silence.
    const int switchTimes[] { 6000, 12000, 12128, 18000, 20000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatorFixture fixture;
        fixture.modulator.frequency = c.carrierHz;

        const auto input = makeSine (c.toneHz, sampleRate, 24000, numChannels, 0.5f);
        const auto output = fixture.run (input, c.blockSize, [&] (int start)
        {
            auto on = false;

            for (const auto time : switchTimes)
                on = start >= time ? ! on : on;

            fixture.setEnabled (on);
        });

        // Neither the switches nor the fades may step further than the plain tone or the
        // steadily modulated tone do; an abrupt switch of the filter path steps far beyond.
        ModulatorFixture steadyFixture;
        steadyFixture.modulator.frequency = c.carrierHz;
        steadyFixture.setEnabled (true);
        const auto steady = steadyFixture.run (input, c.blockSize);
        const auto settledFrom = 1000;
        const auto allowed = 1.05f * std::max (maxStep (input, 0), maxStep (steady, 0, settledFrom));

        for (int channel = 0; channel < numChannels; ++channel)
            EXPECT_LE (maxStep (output, channel), allowed);

        EXPECT_TRUE (allFinite (output));
    }
}

TEST (RingModulator, BlocksLongerThanPreparedAreProcessedInPieces)
{
    constexpr int smallPrepared = 64;
    const auto input = makeNoise (8192, numChannels, 0.5f, 21);

    ModulatorFixture reference (smallPrepared);
    reference.modulator.frequency = 1234.0f;
    reference.setEnabled (true);
    const auto expected = reference.run (input, smallPrepared);

    ModulatorFixture oversized (smallPrepared);
    oversized.modulator.frequency = 1234.0f;
    oversized.setEnabled (true);
    const auto output = oversized.run (input, 1500);

    EXPECT_TRUE (allFinite (output));
    EXPECT_LE (maxDifference (output, 0, expected, 0), 1.0e-6f);
    EXPECT_LE (maxDifference (output, 1, expected, 1), 1.0e-6f);
}

TEST (RingModulator, PhaseStaysWrappedAcrossBlocks)
{
    ModulatorFixture fixture;
    fixture.modulator.frequency = 5000.0f;
    fixture.setEnabled (true);

    for (int block = 0; block < 400; ++block)
    {
        fixture.advance (preparedBlockSize);
        ASSERT_GE (fixture.modulator.phase, 0.0);
        ASSERT_LE (fixture.modulator.phase, twoPi);
    }
}

TEST (RingModulator, ProcessDoesNotAllocate)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are compiled out";

    ModulatorFixture fixture;
    fixture.setEnabled (true);
    auto buffer = makeNoise (preparedBlockSize * 5, numChannels, 0.5f, 3);
    size_t allocations = 0;

    {
        ScopedAllocationCount count;
        fixture.modulator.process (buffer);
        fixture.modulator.enabled = false;
        fixture.modulator.process (buffer);
        allocations = count.count();
    }

    EXPECT_EQ (allocations, 0u);
}
