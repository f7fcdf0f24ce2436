#include "TestSupport.h"

#include "engine/ParameterIds.h"
#include "engine/SpectralChain.h"

#include "effects/FreezeLooper.h"
#include "effects/SpectralFreeze.h"

#include <gtest/gtest.h>

using namespace testSupport;

namespace
{
/** Silences every frame: the chain's wet signal is then zero. */
struct SilenceEffect : public SpectralEffect
{
    void process (float* magnitudes, float*, int numBins, int) noexcept override
    {
        std::fill (magnitudes, magnitudes + numBins, 0.0f);
    }

    void prepare (double, int, int) override {}
};

/** Records what the chain hands over as the sidechain spectrum. */
struct SidechainProbe : public SpectralEffect
{
    void process (float*, float*, int, int) noexcept override {}
    void prepare (double, int, int) override {}

    void setSidechain (const float* magnitudes, const float*, int numBins) noexcept override
    {
        ++handOvers;
        peakMagnitude = 0.0f;

        for (int bin = 0; bin < numBins; ++bin)
            peakMagnitude = std::max (peakMagnitude, magnitudes[bin]);
    }

    int handOvers = 0;
    float peakMagnitude = 0.0f;
};

/** Writes NaN into a magnitude and infinity into a phase of every frame. */
struct PoisonEffect : public SpectralEffect
{
    void process (float* magnitudes, float* phases, int, int) noexcept override
    {
        magnitudes[poisonedMagnitudeBin] = std::numeric_limits<float>::quiet_NaN();
        phases[poisonedPhaseBin] = std::numeric_limits<float>::infinity();
    }

    void prepare (double, int, int) override {}

    static constexpr int poisonedMagnitudeBin = 3;
    static constexpr int poisonedPhaseBin = 5;
};

/** Zeroes exactly the bins the poison writes to: what the chain must turn the poison into. */
struct ClearPoisonedBinsEffect : public SpectralEffect
{
    void process (float* magnitudes, float* phases, int, int) noexcept override
    {
        for (const auto bin : { PoisonEffect::poisonedMagnitudeBin, PoisonEffect::poisonedPhaseBin })
        {
            magnitudes[bin] = 0.0f;
            phases[bin] = 0.0f;
        }
    }

    void prepare (double, int, int) override {}
};

void processInBlocks (SpectralChain& chain, Buffer& buffer, int blockSize, const Buffer* sidechain = nullptr)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        Buffer block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        if (sidechain != nullptr)
        {
            Buffer sidechainBlock (const_cast<float* const*> (sidechain->getArrayOfReadPointers()), sidechain->getNumChannels(), start, length);
            chain.process (block, &sidechainBlock);
        }
        else
        {
            chain.process (block, nullptr);
        }
    }
}
} // namespace

TEST (SpectralChain, OutputIsTheInputOneFrameLateFromTheFirstSample)
{
    // The time before the first sample counts as silence, so the frames that straddle the
    // start are synthesised too: a hit on the very first sample comes out whole, after a
    // prepare as after a re-prepare at another block size. The freeze and the looper are
    // always called, so the polar round trip runs.
    for (const auto choice : { 0, 1, 2 })
    {
        const auto fftSize = fftSizeForChoice (choice);
        ProcessorFixture fixture (48000.0, 512);
        fixture.set (paramIds::fftSize, static_cast<float> (choice));

        for (const auto blockSize : { 512, 97 })
        {
            SCOPED_TRACE (juce::String (fftSize) + ", blocks of " + juce::String (blockSize));
            fixture.blockSize = blockSize;
            fixture.prepare();

            auto input = makeNoise (4 * fftSize + 3000, 2, 0.5f, 7);
            input.setSample (0, 0, 0.9f);
            input.setSample (1, 0, -0.9f);
            const auto output = fixture.run (input);
            const auto expected = delayed (input, fftSize);

            for (int channel = 0; channel < 2; ++channel)
            {
                EXPECT_LT (maxDifference (output, channel, expected, channel), 1.0e-5f);
                EXPECT_LT (nullDepthDb (output, expected, channel), -100.0f);
                EXPECT_LT (nullDepthDb (output, expected, channel, fftSize, fftSize), -100.0f) << "the first frame's worth of input";
            }
        }
    }
}

TEST (SpectralChain, DryOnlyIsTheExactDryDelay)
{
    ProcessorFixture fixture (48000.0, 512);
    fixture.set (paramIds::dryWet, 0.0f);
    fixture.prepare();

    const auto input = makeNoise (12000, 2, 0.5f, 3);
    const auto output = fixture.run (input);
    const auto expected = delayed (input, 2048);

    EXPECT_EQ (maxDifference (output, 0, expected, 0), 0.0f);
    EXPECT_EQ (maxDifference (output, 1, expected, 1), 0.0f);
}

TEST (SpectralChain, DryWetRampsLinearlyOverTwentyMilliseconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int rampSamples = 960;
    SilenceEffect silence;
    SpectralChain chain;
    chain.addEffect (&silence);
    chain.prepare (sampleRate, 512, 1);

    auto buffer = makeConstant (3 * 4096, 1, 0.5f);
    processInBlocks (chain, buffer, 512);

    // Fully wet: the silenced frames. Now set dry in the middle of a block: the mix ramps
    // on the audio that came in with the new setting, when it leaves a frame later.
    constexpr int frameSamples = 2048;
    chain.dryWet = 0.0f;
    auto rampBuffer = makeConstant (frameSamples + rampSamples + 200, 1, 0.5f);
    processInBlocks (chain, rampBuffer, 100);

    for (int sample = 0; sample < rampBuffer.getNumSamples(); ++sample)
    {
        const auto expectedDryShare = juce::jlimit (0.0f, 1.0f, static_cast<float> (sample - frameSamples + 1) / rampSamples);
        ASSERT_NEAR (rampBuffer.getSample (0, sample), 0.5f * expectedDryShare, 1.0e-4f) << "sample " << sample;
    }
}

TEST (SpectralChain, NearlyFullWetPassesOnlyTheProcessedSignal)
{
    SilenceEffect silence;

    for (const auto& c : { std::pair<float, bool> { 0.999f, true }, std::pair<float, bool> { 0.998f, false } })
    {
        SCOPED_TRACE (c.first);
        SpectralChain chain;
        chain.addEffect (&silence);
        chain.dryWet = c.first;
        chain.prepare (48000.0, 512, 1);

        auto buffer = makeConstant (3 * 2048, 1, 0.5f);
        processInBlocks (chain, buffer, 512);
        const auto tail = peak (buffer, 0, 2 * 2048);

        if (c.second)
            EXPECT_EQ (tail, 0.0f);
        else
            EXPECT_NEAR (tail, 0.5f * 0.002f, 1.0e-6f);
    }
}

TEST (SpectralChain, FrameSizeSwitchIsClickFree)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeSine (440.0, sampleRate, 48000, 2, 0.5f);
    const auto sineStep = maxStep (input, 0);

    struct Case
    {
        const char* name;
        float dryWet;
        std::vector<std::pair<int, int>> switches; // (block index, choice)
        int finalSize;
    };

    const Case cases[] {
        { "2048 to 1024", 1.0f, { { 20, 0 } }, 1024 },
        { "2048 to 4096 half dry", 0.5f, { { 20, 2 } }, 4096 },
        { "there and straight back", 1.0f, { { 20, 0 }, { 21, 1 } }, 2048 },
        { "redirected while pending", 1.0f, { { 20, 0 }, { 21, 2 } }, 4096 },
        { "switch during the fade-in", 1.0f, { { 20, 0 }, { 26, 2 } }, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate, 64);
        fixture.set (paramIds::dryWet, c.dryWet);
        fixture.prepare();

        const auto output = fixture.run (input, 64, [&] (int start)
        {
            for (const auto& change : c.switches)
                if (start / 64 == change.first)
                    fixture.set (paramIds::fftSize, static_cast<float> (change.second));
        });

        EXPECT_TRUE (allFinite (output));
        EXPECT_LE (maxStep (output, 0, 4096), sineStep * 1.02f);
        EXPECT_LE (maxStep (output, 1, 4096), sineStep * 1.02f);
        EXPECT_EQ (fixture.processor->chain.fftSize.load(), c.finalSize);
        EXPECT_EQ (fixture.processor->chain.getLatency(), c.finalSize);
        EXPECT_EQ (fixture.processor->chain.switchState, SpectralChain::switchIdle);

        // Once settled the sine comes back at full level.
        EXPECT_NEAR (rmsDb (output, 0, 36000), rmsDb (input, 0), 0.1f);
    }
}

TEST (SpectralChain, SwitchFadesOutMutesUntilTheNewSizeSoundsThenFadesIn)
{
    ProcessorFixture fixture (48000.0, 512);
    const int switchBlock = 16;

    const auto output = fixture.run (makeConstant (48000, 2, 0.5f), 512, [&] (int start)
    {
        if (start / 512 == switchBlock)
            fixture.set (paramIds::fftSize, 0.0f);
    });

    // The fades act on the frame engine's output, which the ring modulator's stage then
    // delays by its latency (the engine's output is that much early to make up for it).
    const auto switchStart = switchBlock * 512 + fixture.processor->ringModulator.getLatencySamples();
    EXPECT_NEAR (output.getSample (0, switchStart - 1), 0.5f, 1.0e-5f);
    EXPECT_NEAR (output.getSample (0, switchStart + 63), 0.5f * 64.0f / 128.0f, 1.0e-5f);

    // After 128 samples of fade-out, silence until the new size's first frame reaches the output.
    EXPECT_EQ (peak (output, 0, switchStart + 128, 1024), 0.0f);

    // Then the fade-in and the overlap-add bring the signal back within one more frame.
    EXPECT_NEAR (output.getSample (0, switchStart + 128 + 1024 + 1024 + 200), 0.5f, 1.0e-4f);
}

TEST (SpectralChain, ScrubsNonFiniteAndHugeInputAndRecovers)
{
    constexpr double sampleRate = 48000.0;
    const auto clean = makeSine (1000.0, sampleRate, 3 * 48000, 2, 0.25f);
    auto dirty = clean;

    for (int sample = 10000; sample < 10100; ++sample)
    {
        dirty.setSample (0, sample, (sample % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                                      : (sample % 3 == 1 ? std::numeric_limits<float>::infinity() : 1.0e30f));
        dirty.setSample (1, sample, -1.0e38f);
    }

    ProcessorFixture reference (sampleRate, 512);
    ProcessorFixture victim (sampleRate, 512);
    const auto expected = reference.run (clean);
    const auto output = victim.run (dirty);

    EXPECT_TRUE (allFinite (output));
    EXPECT_LE (peak (output, 0), 0.98856f);
    EXPECT_LE (peak (output, 1), 0.98856f);

    // Two frames after the burst has left the input the frame engine is clean again; the
    // output limiter, which caught the burst, is back at unity within its release.
    const auto cleanFrames = 10100 + 3 * 2048;
    EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, cleanFrames, 8192), 1000.0, 1.0);

    const auto recovered = 2 * 48000;
    EXPECT_LT (maxDifference (output, 0, expected, 0, recovered), 1.0e-6f);
    EXPECT_LT (maxDifference (output, 1, expected, 1, recovered), 1.0e-6f);
}

TEST (SpectralChain, ReplacesOnlyTheNonFiniteSamples)
{
    SpectralChain chain;
    chain.dryWet = 0.0f;
    chain.prepare (48000.0, 512, 2);

    auto buffer = makeNoise (8192, 2, 0.5f, 11);
    auto expected = buffer;
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    expected.setSample (0, 100, 0.0f);

    processInBlocks (chain, buffer, 512);
    const auto delayedExpected = delayed (expected, 2048);
    EXPECT_EQ (maxDifference (buffer, 0, delayedExpected, 0), 0.0f);
    EXPECT_EQ (maxDifference (buffer, 1, delayedExpected, 1), 0.0f);
}

TEST (SpectralChain, NothingNonFiniteLeavesTheFrameEngine)
{
    // Only the two poisoned bins are lost: the rest of the frame, here a tone far above
    // them, comes through as it would have had the effect written zeros there.
    constexpr double sampleRate = 48000.0;
    constexpr int numSamples = 16384;
    constexpr int frameSamples = 2048;
    const auto input = makeSine (700.0, sampleRate, numSamples, 2, 0.5f);

    auto render = [&] (SpectralEffect& effect)
    {
        SpectralChain chain;
        chain.addEffect (&effect);
        chain.prepare (sampleRate, 512, 2);
        auto buffer = input;
        processInBlocks (chain, buffer, 512);
        return buffer;
    };

    PoisonEffect poison;
    ClearPoisonedBinsEffect clear;
    const auto poisoned = render (poison);
    const auto reference = render (clear);
    const auto delayedInput = delayed (input, frameSamples);

    ASSERT_TRUE (allFinite (poisoned));

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_EQ (maxDifference (poisoned, channel, reference, channel), 0.0f);
        EXPECT_NEAR (rmsDb (poisoned, channel, 2 * frameSamples), rmsDb (delayedInput, channel, 2 * frameSamples), 0.01);
        EXPECT_NEAR (dominantFrequency (poisoned, channel, sampleRate, 2 * frameSamples), 700.0, sampleRate / frameSamples);
    }
}

TEST (SpectralChain, OutputDoesNotDependOnTheHostBlockSize)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeNoise (30000, 2, 0.3f, 5);

    auto render = [&] (int blockSize)
    {
        ProcessorFixture fixture (sampleRate, 512);
        fixture.set (paramIds::freezeActive, 1.0f);
        fixture.set (paramIds::freezeMode, 3.0f);
        fixture.set (paramIds::dryWet, 0.7f);
        fixture.prepare();
        return fixture.run (input, blockSize);
    };

    const auto reference = render (512);

    for (const auto blockSize : { 1, 7, 64, 1000, 8192 })
    {
        SCOPED_TRACE (blockSize);
        const auto output = render (blockSize);
        EXPECT_EQ (maxDifference (output, 0, reference, 0), 0.0f);
        EXPECT_EQ (maxDifference (output, 1, reference, 1), 0.0f);
    }
}

TEST (SpectralChain, AnalysesTheSidechainOnlyWhileActiveAndAsTheMeanOfItsChannels)
{
    SidechainProbe probe;
    SpectralChain chain;
    chain.addEffect (&probe);
    chain.prepare (48000.0, 512, 4);

    auto main = makeConstant (8192, 2, 0.0f);
    auto sidechainOnSecondChannel = makeSine (1000.0, 48000.0, 8192, 2, 0.5f);
    sidechainOnSecondChannel.clear (0, 0, 8192);

    processInBlocks (chain, main, 512, &sidechainOnSecondChannel);
    EXPECT_EQ (probe.handOvers, 0);

    chain.sidechainActive = true;
    processInBlocks (chain, main, 512, &sidechainOnSecondChannel);
    EXPECT_EQ (probe.handOvers, 8192 / 512);

    // The mean of a silent and a 0.5 sine is a 0.25 sine: its peak bin holds about 0.25 x N / 4.
    EXPECT_NEAR (probe.peakMagnitude, 0.25f * 2048.0f / 4.0f, 0.25f * 2048.0f / 4.0f * 0.1f);

    // A sidechain that stops arriving counts as silence.
    processInBlocks (chain, main, 512, nullptr);
    EXPECT_LT (probe.peakMagnitude, 1.0e-3f);
}

TEST (SpectralChain, PublishesDisplaySpectraOfChannelZero)
{
    SpectralChain chain;
    chain.prepare (48000.0, 512, 2);
    EXPECT_FALSE (chain.takeDisplaySpectra());

    const auto frequency = binFrequency (40, 2048, 48000.0);
    auto buffer = makeSine (frequency, 48000.0, 8192, 2, 0.5f);
    processInBlocks (chain, buffer, 512);

    ASSERT_TRUE (chain.isDisplayDataReady());
    ASSERT_TRUE (chain.takeDisplaySpectra());
    EXPECT_FALSE (chain.takeDisplaySpectra());
    EXPECT_EQ (chain.getDisplayNumBins(), 1025);

    const auto* input = chain.getInputDisplaySpectrum();
    const auto* output = chain.getOutputDisplaySpectrum();
    EXPECT_NEAR (input[40], 0.5f * 2048.0f / 4.0f, 1.0f);

    for (int bin = 0; bin < 1025; ++bin)
        ASSERT_EQ (input[bin], output[bin]);
}

TEST (SpectralChain, PassesThroughBeforePrepare)
{
    SpectralChain chain;
    auto buffer = makeNoise (1000, 2, 0.5f, 1);
    const auto copy = buffer;
    chain.process (buffer, nullptr);
    EXPECT_EQ (maxDifference (buffer, 0, copy, 0), 0.0f);
}

TEST (SpectralChain, IdleFreezeAndLooperPlayBackExactlyWhatTheyHeard)
{
    // While the freeze and the looper only record, the chain hands them complex bins and skips
    // the polar round trip. A chain that does not know them as recorders runs every frame
    // through polar form: once engaged, both must play back exactly the same samples. A
    // pass-through effect switched in and out while they record mixes frames of both kinds.
    struct PassThrough : public SpectralEffect
    {
        void process (float*, float*, int, int) noexcept override {}
        void prepare (double, int, int) override {}
    };

    struct Case
    {
        const char* name;
        bool freeze;        // else the looper
        int freezeMode;
        float looperSpeed;
        int idleSwitchSize; // frame size switched to while recording; 0 for none
    };

    const Case cases[] {
        { "freeze static", true, SpectralFreeze::staticMode, 0.0f, 0 },
        { "freeze accumulate", true, SpectralFreeze::accumulateMode, 0.0f, 0 },
        { "freeze stochastic after a switch to 1024", true, SpectralFreeze::stochasticMode, 0.0f, 1024 },
        { "looper backwards", false, 0, -1.3f, 0 },
        { "looper held", false, 0, 0.0f, 0 },
        { "looper half speed after a switch to 4096", false, 0, 0.5f, 4096 },
    };

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int idleSamples = 72000;
    constexpr int engagedSamples = 72000;
    constexpr int toggleEveryBlocks = 5;

    auto input = makePianoLike (sampleRate, idleSamples + engagedSamples, 2);
    const auto noise = makeNoise (input.getNumSamples(), 2, 0.05f, 99);

    for (int channel = 0; channel < 2; ++channel)
        input.addFrom (channel, 0, noise, channel, 0, input.getNumSamples());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        struct Rig
        {
            FreezeLooper looper;
            SpectralFreeze freeze;
            PassThrough pass;
            SpectralChain chain;
            Buffer output;
        };

        Rig direct;   // records through the complex path
        Rig polar;    // every frame in polar form

        direct.chain.addEffect (&direct.looper, &direct.looper);
        direct.chain.addEffect (&direct.freeze, &direct.freeze);
        direct.chain.addEffect (&direct.pass);
        polar.chain.addEffect (&polar.looper);
        polar.chain.addEffect (&polar.freeze);
        polar.chain.addEffect (&polar.pass);

        for (auto* rig : { &direct, &polar })
        {
            rig->chain.prepare (sampleRate, blockSize, 2);
            rig->output = input;
            rig->looper.speed = c.looperSpeed;
            rig->freeze.mode = c.freezeMode;

            for (int start = 0, blockIndex = 0; start < rig->output.getNumSamples(); start += blockSize, ++blockIndex)
            {
                const auto engaged = start >= idleSamples;
                rig->pass.bypassed = engaged || (blockIndex / toggleEveryBlocks) % 2 == 0;
                rig->freeze.active = engaged && c.freeze;
                rig->looper.active = engaged && ! c.freeze;

                if (c.idleSwitchSize != 0 && start == idleSamples / 2)
                    rig->chain.setFftSize (c.idleSwitchSize);

                const auto length = std::min (blockSize, rig->output.getNumSamples() - start);
                Buffer block (rig->output.getArrayOfWritePointers(), 2, start, length);
                rig->chain.process (block, nullptr);
            }
        }

        // The engaged effect changes the sound: the comparison is not between two passes of the input.
        const auto passedThrough = delayed (input, direct.chain.getLatency());
        EXPECT_GT (nullDepthDb (direct.output, passedThrough, 0, idleSamples + 4096, engagedSamples - 4096), -10.0f);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (maxDifference (direct.output, channel, polar.output, channel), 0.0f) << "channel " << channel;
    }
}

TEST (SpectralChain, WideVectorBuildIsBitIdenticalToTheBaseline)
{
    // The frame engine and the heaviest effects run their frames on AVX2 where the processor
    // has it, and the baseline build everywhere else: the two must sound exactly alike, with
    // every effect on (and the sidechain) and with every effect off (the idle recorders).
    if (! wideVectors::available())
        GTEST_SKIP() << "this processor has no AVX2";

    struct BaselineOnly
    {
        explicit BaselineOnly (bool on) { wideVectors::baselineOnly = on; }
        ~BaselineOnly() { wideVectors::baselineOnly = false; }
    };

    constexpr double rate = 48000.0;
    constexpr int numSamples = 36000;
    auto input = makePianoLike (rate, numSamples, 2);
    const auto drums = makeDrumHits (rate, numSamples, 2, 11).audio;

    for (int channel = 0; channel < 2; ++channel)
        input.addFrom (channel, 0, drums, channel, 0, numSamples, 0.5f);

    const auto render = [&] (bool baseline, int fftSize, bool everything)
    {
        const BaselineOnly scope (baseline);
        ProcessorFixture fixture (rate, 256, 2);

        if (everything)
            switchEverythingOn (fixture.processor->apvts);

        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
        fixture.prepare();
        return fixture.run (input);
    };

    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        for (const auto everything : { true, false })
        {
            SCOPED_TRACE (juce::String (fftSize) + (everything ? ", every effect on" : ", every effect off"));
            const auto wide = render (false, fftSize, everything);
            const auto baseline = render (true, fftSize, everything);
            ASSERT_TRUE (allFinite (wide));
            EXPECT_GT (rmsDb (wide, 0, fftSize), -60.0f);

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ (maxDifference (wide, channel, baseline, channel), 0.0f) << "channel " << channel;
        }
    }
}
