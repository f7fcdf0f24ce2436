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

    /** The parameter feed's switch. */
    void setEnabled (bool on) { modulator.setEnabled (on); }

    /** Processes `input` in blocks, with the settings applying to the audio at hand (no delay
        for them), as the processor drives it. `beforeBlock` gets the block's first sample index. */
    Buffer run (const Buffer& input, int blockSize, const std::function<void (int)>& beforeBlock = nullptr, int controlDelay = 0)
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

            modulator.process (block, controlDelay);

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

/** A modulator's latency, from a prepared one. */
int modulatorLatency()
{
    return ModulatorFixture().modulator.getLatencySamples();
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

    fixture.advance (fadeHostSamples - 1);
    EXPECT_FLOAT_EQ (fixture.modulator.mix, 126.0f / 128.0f);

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

    // The oversampled path then leaves through a crossfade of a few ms, after which the
    // output is the direct input, delayed by the modulator's latency, bit for bit.
    const auto crossfadeSamples = static_cast<int> (std::round (RingModulator::pathCrossfadeSeconds * sampleRate));
    EXPECT_TRUE (fixture.modulator.isAudible());

    const auto input = makeSine (1000.0, sampleRate, 4096, numChannels);
    const auto output = fixture.run (input, preparedBlockSize);
    const auto expected = delayed (input, fixture.modulator.getLatencySamples());

    EXPECT_FALSE (fixture.modulator.isAudible());
    EXPECT_EQ (maxDifference (output, 0, expected, 0, crossfadeSamples), 0.0f);
    EXPECT_EQ (maxDifference (output, 1, expected, 1, crossfadeSamples), 0.0f);
}

TEST (RingModulator, OffItDelaysTheInputByItsLatencyBitForBit)
{
    const auto latency = modulatorLatency();

    // The frame engine makes up for the delay by sending its output this much early.
    EXPECT_GT (latency, 0);
    EXPECT_LE (latency, SpectralChain::maxOutputAdvance);

    const auto input = makeNoise (12000, numChannels, 0.5f, 17);
    const auto expected = delayed (input, latency);

    for (const auto blockSize : { 1, 67, preparedBlockSize, 1500 })
    {
        SCOPED_TRACE (blockSize);
        ModulatorFixture fixture;
        const auto output = fixture.run (input, blockSize);

        for (int channel = 0; channel < numChannels; ++channel)
            EXPECT_EQ (maxDifference (output, channel, expected, channel), 0.0f);
    }
}

TEST (RingModulator, OnItsOutputIsTheDelayedInputTimesTheDelayedCarrier)
{
    // The carrier as the output carries it: a constant 1 through the same modulator. Any
    // misalignment between the modulated path and the delayed input leaves a residue that
    // grows with the tone's frequency (a sample at 12 kHz leaves -6 dB).
    constexpr float carrierHz = 440.0f;
    const auto length = static_cast<int> (sampleRate / 2);
    const auto latency = modulatorLatency();
    const auto settled = 4096;

    ModulatorFixture carrierFixture;
    carrierFixture.modulator.frequency = carrierHz;
    carrierFixture.setEnabled (true);
    const auto carrier = carrierFixture.run (makeConstant (length, numChannels, 1.0f), preparedBlockSize);

    for (const auto toneHz : { 100.0, 1000.0, 5000.0, 12000.0 })
    {
        SCOPED_TRACE (toneHz);
        const auto input = makeSine (toneHz, sampleRate, length, numChannels, 0.5f);
        ModulatorFixture fixture;
        fixture.modulator.frequency = carrierHz;
        fixture.setEnabled (true);
        const auto output = fixture.run (input, preparedBlockSize);

        auto expected = delayed (input, latency);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int sample = 0; sample < length; ++sample)
                expected.setSample (channel, sample, expected.getSample (channel, sample) * carrier.getSample (channel, sample));

        for (int channel = 0; channel < numChannels; ++channel)
            EXPECT_LT (nullDepthDb (output, expected, channel, settled), -70.0f);
    }
}

TEST (RingModulator, SettingsApplyToTheAudioTheyCameWith)
{
    // The processor hands the modulator audio that left the frame engine a frame after the
    // input the settings were written for: a switch acts on that audio, not on earlier audio.
    const auto input = makeSine (1000.0, sampleRate, 16384, numChannels, 0.25f);
    const auto switchAt = 40 * 64;
    const auto latency = modulatorLatency();

    for (const auto controlDelay : { 0, 777, RingModulator::maxControlDelaySamples })
    {
        SCOPED_TRACE (controlDelay);
        ModulatorFixture fixture;
        fixture.modulator.frequency = 300.0f;
        const auto output = fixture.run (input, 64, [&] (int start) { fixture.setEnabled (start >= switchAt); }, controlDelay);
        const auto expected = delayed (input, latency);

        // Untouched up to the switch's audio; then the filters' path comes in, delaying
        // alike (to within its passband ripple), and the modulation emerges after their delay.
        const auto switchedAt = switchAt + controlDelay;
        const auto onset = switchedAt + latency;
        EXPECT_EQ (maxDifference (output, 0, expected, 0, 0, switchedAt), 0.0f);
        EXPECT_LT (maxDifference (output, 0, expected, 0, switchedAt, latency), 1.0e-4f);
        EXPECT_GT (maxDifference (output, 0, expected, 0, onset, fadeHostSamples), 1.0e-3f);
    }
}

TEST (RingModulator, SwitchOnFromSilenceStartsAtPhaseZeroAsIfTheFiltersHadNeverStopped)
{
    // Whatever the modulator did before, once silent its restart depends only on the input:
    // the carrier starts at phase 0 and the filters hold what the input put in them, so the
    // output equals that of a modulator switched on there for the first time.
    const auto warmUp = makeNoise (8192, numChannels, 0.5f, 7);
    auto input = makeSine (700.0, sampleRate, 12288, numChannels, 0.5f);

    for (int channel = 0; channel < numChannels; ++channel)
        input.copyFrom (channel, 0, warmUp, channel, 0, warmUp.getNumSamples());

    const auto onAgainAt = 8192;
    ModulatorFixture used;
    used.modulator.frequency = 313.0f;
    const auto restarted = used.run (input, preparedBlockSize, [&] (int start) { used.setEnabled (start < 2048 || start >= onAgainAt); });

    ModulatorFixture firstTime;
    firstTime.modulator.frequency = 313.0f;
    const auto reference = firstTime.run (input, preparedBlockSize, [&] (int start) { firstTime.setEnabled (start >= onAgainAt); });

    EXPECT_EQ (maxDifference (restarted, 0, reference, 0, 6000), 0.0f);
    EXPECT_EQ (maxDifference (restarted, 1, reference, 1, 6000), 0.0f);
    EXPECT_GT (maxDifference (restarted, 0, delayed (input, used.modulator.getLatencySamples()), 0, onAgainAt), 0.1f);
}

TEST (RingModulator, SwitchOnDuringTheFadeOutReversesWithoutRestart)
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
    fixture.advance (16);
    EXPECT_FLOAT_EQ (fixture.modulator.mix, 0.75f);

    // The carrier ran on through both blocks (48 host samples, 96 oversampled).
    const auto expected = std::fmod (phaseBefore + 96.0 * carrierIncrement (440.0f), twoPi);
    EXPECT_NEAR (fixture.modulator.phase, expected, 1.0e-9);
}

TEST (RingModulator, SwitchOnWhileCrossfadingBackCarriesOnWithoutRestart)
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

    // The modulation has faded out (mix 0), but the oversampled path is still part of the
    // output: restarting it now would click, so the carrier runs on.
    fixture.setEnabled (true);
    fixture.advance (8);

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
