#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 512;
constexpr int latencySamples = 2048;           // the default frame
constexpr int settledSamples = 2 * latencySamples;   // past the latency and the dry/wet ramp
constexpr int gainRampSamples = 720;           // floor (48000 x 0.015)

/** A processor whose chain passes the dry signal only (dry/wet 0): its output is the input
    delayed by one frame, bit for bit, before the output stage acts on it. */
ProcessorFixture makeDryProcessor (int blockSize = preparedBlockSize)
{
    ProcessorFixture fixture (sampleRate, blockSize);
    fixture.set (paramIds::dryWet, 0.0f);
    return fixture;
}

/** Largest |output[n] - gain x input[n - latency]| over [from, to). */
float deviationFromDelayedInput (const Buffer& output, const Buffer& input, int channel, int from, int to, float gain)
{
    float largest = 0.0f;

    for (int sample = from; sample < to; ++sample)
        largest = std::max (largest, std::abs (output.getSample (channel, sample) - gain * input.getSample (channel, sample - latencySamples)));

    return largest;
}
} // namespace

TEST (OutputStage, UnityGainLeavesTheSignalBitExact)
{
    struct Case
    {
        const char* name;
        int blockSize;
    };

    const Case cases[] { { "prepared blocks", preparedBlockSize }, { "single samples", 1 }, { "odd blocks", 333 },
                         { "blocks four times the prepared size", 4 * preparedBlockSize } };

    const auto input = makeNoise (24000, 2, 0.5f, 11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeDryProcessor();
        const auto output = fixture.run (input, c.blockSize);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (deviationFromDelayedInput (output, input, channel, settledSamples, input.getNumSamples(), 1.0f), 0.0f);
    }
}

TEST (OutputStage, SixDecibelsRampsOverFifteenMillisecondsThenDoublesTheLevel)
{
    auto fixture = makeDryProcessor();
    const auto input = makeSine (440.0, sampleRate, 24000, 2, 0.25f);
    const auto switchAt = 5 * preparedBlockSize * 2;   // a block boundary after everything settled

    const auto output = fixture.run (input, preparedBlockSize, [&] (int start)
    {
        if (start == switchAt)
            fixture.set (paramIds::outputGain, 6.0f);
    });

    const auto sixDb = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (sixDb, 1.9953f, 1.0e-4f);

    // The ramp starts with the audio of the block that carried the change, a frame later.
    const auto rampStart = switchAt + latencySamples;
    EXPECT_EQ (deviationFromDelayedInput (output, input, 0, settledSamples, rampStart, 1.0f), 0.0f);
    EXPECT_LE (deviationFromDelayedInput (output, input, 0, rampStart + gainRampSamples, input.getNumSamples(), sixDb), 1.0e-6f);

    // Linear in between: halfway through the ramp the gain is halfway.
    const auto halfway = rampStart + gainRampSamples / 2;
    EXPECT_LE (deviationFromDelayedInput (output, input, 0, halfway - 1, halfway, 0.5f * (1.0f + sixDb)), 1.0e-4f);
    EXPECT_LE (maxStep (output, 0), 1.1f * sixDb * maxStep (input, 0));
}

TEST (OutputStage, MinimumGainMutes)
{
    struct Case
    {
        const char* name;
        float gainDb;
        bool silent;
    };

    const Case cases[] { { "minimum -60 dB", -60.0f, true }, { "-59.9 dB", -59.9f, true }, { "-59.8 dB", -59.8f, false } };
    const auto input = makeSine (440.0, sampleRate, 24000, 2, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeDryProcessor();
        fixture.set (paramIds::outputGain, c.gainDb);
        const auto output = fixture.run (input);
        const auto level = peak (output, 0, settledSamples);

        if (c.silent)
            EXPECT_EQ (level, 0.0f);
        else
            EXPECT_NEAR (gainToDb (level), -59.8 - 6.02, 0.1);
    }
}

TEST (OutputStage, MeterFallsByPointEightEightPerBlock)
{
    for (const auto blockSize : { preparedBlockSize, 256, 100 })
    {
        SCOPED_TRACE (blockSize);
        auto fixture = makeDryProcessor();
        const auto impulseAt = 8192;
        const auto input = makeImpulse (16384, 2, impulseAt, 0.5f);
        std::vector<float> meterBeforeBlock;
        std::vector<int> blockStarts;

        fixture.run (input, blockSize, [&] (int start)
        {
            blockStarts.push_back (start);
            meterBeforeBlock.push_back (fixture.processor->outputPeak.load());
        });

        // The block that holds the delayed impulse, and the readings after it.
        const auto outputAt = impulseAt + latencySamples;
        size_t block = 0;

        while (block + 1 < blockStarts.size() && blockStarts[block + 1] <= outputAt)
            ++block;

        ASSERT_LT (block + 3, meterBeforeBlock.size());
        EXPECT_EQ (meterBeforeBlock[block], 0.0f);
        EXPECT_EQ (meterBeforeBlock[block + 1], 0.5f);
        EXPECT_FLOAT_EQ (meterBeforeBlock[block + 2], 0.44f);
        EXPECT_FLOAT_EQ (meterBeforeBlock[block + 3], 0.3872f);
    }
}

TEST (OutputStage, LoudOutputNeverExceedsTheCeiling)
{
    struct Case
    {
        const char* name;
        float inputAmplitude;
        float gainDb;
        float dryWet;
    };

    const Case cases[] { { "+12 dBFS input, dry", 3.98f, 0.0f, 0.0f },
                         { "+12 dBFS input, wet", 3.98f, 0.0f, 1.0f },
                         { "full scale with +12 dB output gain", 1.0f, 12.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate, preparedBlockSize);
        fixture.set (paramIds::dryWet, c.dryWet);
        fixture.set (paramIds::outputGain, c.gainDb);
        fixture.set (paramIds::ringModEnable, 1.0f);
        const auto output = fixture.run (makeSine (997.0, sampleRate, 24000, 2, c.inputAmplitude));

        EXPECT_LE (peak (output, 0), PeakLimiter::ceilingGain());
        EXPECT_LE (peak (output, 1), PeakLimiter::ceilingGain());
        EXPECT_GT (peak (output, 0, settledSamples), 0.9f * PeakLimiter::ceilingGain());
    }
}

TEST (OutputStage, OutputGainIntoTheCeilingTurnsASustainedToneDownUndistorted)
{
    // A 100 Hz tone at -3 dBFS with +12 dB of output gain: the ceiling turns it down as a
    // whole instead of flattening every cycle, and stays the only limit on its level.
    ProcessorFixture fixture (sampleRate, preparedBlockSize);
    fixture.set (paramIds::outputGain, 12.0f);
    fixture.prepare();

    const auto output = fixture.run (makeSine (100.0, sampleRate, 2 * static_cast<int> (sampleRate), 2, juce::Decibels::decibelsToGain (-3.0f)));
    const auto toneStart = 2048 + static_cast<int> (0.03 * sampleRate);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_LE (peak (output, channel), PeakLimiter::ceilingGain());
        EXPECT_GT (peak (output, channel, toneStart), 0.99f * PeakLimiter::ceilingGain());
        EXPECT_LT (residualAfterToneDb (output, channel, sampleRate, 100.0, toneStart), -60.0);
    }
}

TEST (OutputStage, RingModulatorLeavesTheSignalPathOnceFadedOut)
{
    auto fixture = makeDryProcessor();
    fixture.set (paramIds::ringModFreq, 300.0f);
    const auto input = makeSine (1000.0, sampleRate, 48000, 2, 0.5f);
    const auto onAt = 8 * preparedBlockSize;
    const auto offAt = 32 * preparedBlockSize;
    bool audibleAfterOffBlock = true;

    const auto output = fixture.run (input, preparedBlockSize, [&] (int start)
    {
        if (start == onAt)
            fixture.set (paramIds::ringModEnable, 1.0f);

        if (start == offAt)
            fixture.set (paramIds::ringModEnable, 0.0f);

        if (start == offAt + latencySamples + preparedBlockSize)
            audibleAfterOffBlock = fixture.processor->ringModulator.isAudible();
    });

    // Modulated in between, on the audio of the blocks in between (a frame later): the
    // 1 kHz tone is replaced by its side bands at 700 and 1300 Hz.
    const auto onFrom = onAt + latencySamples + preparedBlockSize;
    const auto onLength = offAt - onAt - preparedBlockSize;
    EXPECT_LT (bandLevelDb (output, 0, sampleRate, 1000.0, onFrom, onLength), -40.0);
    EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, 700.0, onFrom, onLength), gainToDb (0.25), 0.5);

    // The fade and the crossfade back take 64 + 240 samples from the switched-off block's
    // audio: a block after it the signal is the plain one again.
    EXPECT_FALSE (audibleAfterOffBlock);
    EXPECT_EQ (deviationFromDelayedInput (output, input, 0, offAt + latencySamples + preparedBlockSize, input.getNumSamples(), 1.0f), 0.0f);
    EXPECT_LE (maxStep (output, 0), 1.05f * maxStep (input, 0));
}

TEST (OutputStage, LongBlocksMatchPreparedBlocks)
{
    const auto input = makeNoise (32768, 2, 0.9f, 4);

    const auto render = [&input] (int blockSize)
    {
        ProcessorFixture fixture (sampleRate, 256);
        fixture.set (paramIds::ringModEnable, 1.0f);
        fixture.set (paramIds::ringModFreq, 750.0f);
        fixture.set (paramIds::outputGain, 9.0f);
        return fixture.run (input, blockSize);
    };

    const auto reference = render (256);
    const auto longBlocks = render (4096);

    EXPECT_TRUE (allFinite (longBlocks));
    EXPECT_LE (maxDifference (longBlocks, 0, reference, 0), 1.0e-5f);
    EXPECT_LE (maxDifference (longBlocks, 1, reference, 1), 1.0e-5f);
    EXPECT_GT (rms (reference, 0, settledSamples), 0.1f);
}

TEST (OutputStage, RingModulatorIsAlignedWithTheReportedLatency)
{
    // Modulated, the output is still the input one latency late: a click comes out exactly
    // there, and a tone comes out as the tone a latency late times the carrier that the
    // output carries (a constant's modulation). A shift of one sample against the rest would
    // leave -17 dB of a 1 kHz tone in that null.
    for (const auto size : { 1024, 2048, 4096 })
    {
        SCOPED_TRACE (size);

        const auto render = [size] (const Buffer& input, float carrierHz)
        {
            ProcessorFixture fixture (sampleRate, preparedBlockSize);
            fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (size)));
            fixture.set (paramIds::ringModEnable, 1.0f);
            fixture.set (paramIds::ringModFreq, carrierHz);
            fixture.prepare();
            return fixture.run (input);
        };

        constexpr int clickAt = 12000;
        const auto click = render (makeImpulse (24000, 2, clickAt, 0.5f), 20.0f);
        int loudest = 0;

        for (int sample = 0; sample < click.getNumSamples(); ++sample)
            if (std::abs (click.getSample (0, sample)) > std::abs (click.getSample (0, loudest)))
                loudest = sample;

        EXPECT_EQ (loudest, clickAt + size);

        const auto length = 24000;
        const auto input = makeSine (1000.0, sampleRate, length, 2, 0.25f);
        const auto constant = render (makeConstant (length, 2, 0.5f), 440.0f);
        const auto output = render (input, 440.0f);
        auto expected = delayed (input, size);

        for (int channel = 0; channel < 2; ++channel)
            for (int sample = 0; sample < length; ++sample)
                expected.setSample (channel, sample, expected.getSample (channel, sample) * constant.getSample (channel, sample) / 0.5f);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (nullDepthDb (output, expected, channel, 2 * size + 4096), -60.0f);
    }
}

TEST (OutputStage, SwitchingTheRingModulatorLeavesNoTick)
{
    // A -12 dBFS tone under a modulator switched on and off, once again while it crossfades
    // back: the output never steps further than the tone or the modulated tone do, and above
    // 8 kHz, far above the tone and its side bands, there is nothing but the faint spread of
    // the fades themselves.
    struct Case
    {
        const char* name;
        double toneHz;
        float carrierHz;
        int blockSize;
    };

    const Case cases[] {
        { "1 kHz tone, 440 Hz carrier", 1000.0, 440.0f, preparedBlockSize },
        { "1 kHz tone, 100 Hz carrier, odd blocks", 1000.0, 100.0f, 333 },
        { "300 Hz tone, 1.5 kHz carrier, short blocks", 300.0, 1500.0f, 64 },
    };

    const auto switchTimes = [] (int blockSize)
    {
        std::vector<int> times;

        for (const auto seconds : { 0.25, 0.5, 0.506, 0.75, 1.0 })
            times.push_back (static_cast<int> (seconds * sampleRate) / blockSize * blockSize);

        return times;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = makeSine (c.toneHz, sampleRate, static_cast<int> (1.25 * sampleRate), 2, 0.25f);
        const auto times = switchTimes (c.blockSize);

        ProcessorFixture fixture (sampleRate, preparedBlockSize);
        fixture.set (paramIds::ringModFreq, c.carrierHz);
        const auto output = fixture.run (input, c.blockSize, [&] (int start)
        {
            const auto switches = std::count_if (times.begin(), times.end(), [start] (int time) { return start >= time; });
            fixture.set (paramIds::ringModEnable, switches % 2 == 1 ? 1.0f : 0.0f);
        });

        ProcessorFixture steadyFixture (sampleRate, preparedBlockSize);
        steadyFixture.set (paramIds::ringModFreq, c.carrierHz);
        steadyFixture.set (paramIds::ringModEnable, 1.0f);
        const auto steady = steadyFixture.run (input, c.blockSize);

        const auto from = settledSamples;

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_LE (maxStep (output, channel, from), 1.02f * std::max (maxStep (input, channel), maxStep (steady, channel, from)));
            EXPECT_LT (highPassPeakDb (output, channel, sampleRate, 8000.0, from, output.getNumSamples() - from), -85.0);
        }
    }
}
