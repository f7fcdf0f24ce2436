#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "effects/SpectralReverb.h"
#include "engine/ParameterIds.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frameSizes[] { 1024, 2048, 4096 };

/** A processor at the given frame size with only the reverb switched on. */
ProcessorFixture makeReverbFixture (int fftSize, int numChannels = 1)
{
    ProcessorFixture fixture (sampleRate, 512, numChannels);
    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.prepare();
    fixture.set (paramIds::reverbEnable, 1.0f);
    return fixture;
}

double expectedRt60Seconds (float decay)
{
    return decay * 14.7 + 0.3;
}

/** Energy of the octave band around 1 kHz in short Hann-windowed hops of channel 0, from `start`. */
std::vector<double> octaveBandEnergy (const Buffer& signal, int start, int hopSamples)
{
    constexpr int order = 10;
    constexpr int size = 1 << order;
    constexpr double lowHz = 707.0;
    constexpr double highHz = 1414.0;
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size);
    std::vector<double> energies;
    const auto firstBin = static_cast<int> (std::ceil (lowHz * size / sampleRate));
    const auto lastBin = static_cast<int> (std::floor (highHz * size / sampleRate));

    for (int position = start; position + size <= signal.getNumSamples(); position += hopSamples)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);

        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = signal.getSample (0, position + i)
                                * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));

        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        double energy = 0.0;

        for (int bin = firstBin; bin <= lastBin; ++bin)
            energy += static_cast<double> (frame[(size_t) bin]) * frame[(size_t) bin];

        energies.push_back (energy);
    }

    return energies;
}

/** RT60 from Schroeder's backward integration of the band energy: a straight-line fit
    of the decay curve between -5 dB and -25 dB, extended to 60 dB. */
double schroederRt60Seconds (const std::vector<double>& energies, int hopSamples)
{
    std::vector<double> curveDb (energies.size());
    double remaining = 0.0;

    for (size_t index = energies.size(); index-- > 0;)
    {
        remaining += energies[index];
        curveDb[index] = remaining;
    }

    const auto total = curveDb.front();

    for (auto& value : curveDb)
        value = 10.0 * std::log10 (std::max (value / total, 1.0e-30));

    double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
    int count = 0;

    for (size_t index = 0; index < curveDb.size(); ++index)
    {
        if (curveDb[index] > -5.0 || curveDb[index] < -25.0)
            continue;

        const auto t = static_cast<double> (index) * hopSamples / sampleRate;
        sumT += t;
        sumL += curveDb[index];
        sumTT += t * t;
        sumTL += t * curveDb[index];
        ++count;
    }

    if (count < 3)
        return 0.0;

    const auto slopeDbPerSecond = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
    return slopeDbPerSecond < 0.0 ? -60.0 / slopeDbPerSecond : 0.0;
}
} // namespace

TEST (SpectralReverb, MeasuredRt60FollowsDecayAtEveryFrameSize)
{
    constexpr int burstSamples = static_cast<int> (0.5 * sampleRate);
    constexpr int analysisHop = 256;

    for (const auto decay : { 0.0f, 0.5f, 1.0f })
    {
        const auto rt60 = expectedRt60Seconds (decay);
        // Long enough for the band to fall about 40 dB, so cutting the integration short barely bends the -25 dB end.
        const auto tailSamples = static_cast<int> ((rt60 * 40.0 / 60.0 + 0.3) * sampleRate);

        for (const auto fftSize : frameSizes)
        {
            SCOPED_TRACE (testing::Message() << "decay " << decay << ", frame " << fftSize);
            // A quiet burst: the tail's partly aligned phases peak well above the input. One
            // tail is one draw of the diffusion's random phases, which depend on how many
            // frames came before, so the estimate is the mean over bursts that start a
            // different number of hops in.
            auto measured = 0.0;
            constexpr int numBursts = 4;

            for (int burst = 0; burst < numBursts; ++burst)
            {
                const auto lead = burst * fftSize / 4;
                auto fixture = makeReverbFixture (fftSize);
                fixture.set (paramIds::reverbDecay, decay);
                auto input = makeNoise (lead + burstSamples + tailSamples + fftSize, 1, 0.05f, 1234);
                input.clear (0, 0, lead);
                input.clear (0, lead + burstSamples, input.getNumSamples() - lead - burstSamples);
                const auto output = fixture.run (input);
                ASSERT_TRUE (allFinite (output));
                ASSERT_LT (peak (output, 0), 0.9f) << "the output limiter would bend the decay";
                measured += schroederRt60Seconds (octaveBandEnergy (output, lead + burstSamples + fftSize, analysisHop), analysisHop) / numBursts;
            }

            EXPECT_NEAR (measured, rt60, 0.25 * rt60);
        }
    }
}

TEST (SpectralReverb, PreDelayMovesTheTailByWholeHops)
{
    constexpr int fftSize = 2048;
    constexpr int hop = fftSize / 4;
    constexpr int burstSamples = 4096;
    constexpr int totalSamples = 48000;

    // Without diffusion every bin of the tail is phase-aligned, so the tail peaks far
    // above its input: keep it clear of the output limiter.
    auto input = makeNoise (totalSamples, 1, 0.02f, 99);
    input.clear (0, burstSamples, totalSamples - burstSamples);

    const auto render = [&] (float preDelay)
    {
        auto fixture = makeReverbFixture (fftSize);
        fixture.set (paramIds::reverbDecay, 0.0f);
        fixture.set (paramIds::reverbDiffusion, 0.0f);
        fixture.set (paramIds::reverbPreDelay, preDelay);
        return fixture.run (input);
    };

    const auto reference = render (0.0f);
    ASSERT_LT (peak (reference, 0), 0.5f);
    const auto threshold = 0.1f * peak (reference, 0);
    const auto referenceOnset = firstIndexAbove (reference, 0, threshold);
    ASSERT_GE (referenceOnset, fftSize);

    struct Case
    {
        float preDelay;
        int frames;
    };

    // Without diffusion the tail's phases turn at the bins' own rates from a fixed
    // origin, so a pre-delay of whole frames (four hops) moves the tail unchanged.
    for (const auto& c : { Case { 0.5f, 4 }, Case { 1.0f, 8 } })
    {
        SCOPED_TRACE (testing::Message() << "pre-delay " << c.preDelay);
        const auto delayed = render (c.preDelay);
        const auto shift = c.frames * hop;

        EXPECT_EQ (firstIndexAbove (delayed, 0, threshold), referenceOnset + shift);

        const auto shifted = testSupport::delayed (reference, shift);
        // The tail's gain wobble is drawn frame by frame, so the delayed tail meets other
        // draws than the reference: the two null only as deep as the wobble allows.
        EXPECT_LT (nullDepthDb (delayed, shifted, 0, 0, totalSamples), -35.0f);
    }
}

TEST (SpectralReverb, PreDelayRoundsToWholeFrames)
{
    constexpr int fftSize = 2048;
    constexpr int numBins = fftSize / 2 + 1;
    constexpr int probeBin = 200;   // 4.7 kHz: fully fed

    struct Case
    {
        float preDelay;
        int frames;
    };

    // 0.0625 x 8 is exactly one half, which rounds up.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.0625f, 1 }, Case { 0.125f, 1 }, Case { 0.5f, 4 }, Case { 1.0f, 8 } })
    {
        SCOPED_TRACE (testing::Message() << "pre-delay " << c.preDelay);
        SpectralReverb reverb;
        reverb.preDelay = c.preDelay;
        reverb.decay = 0.0f;
        reverb.prepare (sampleRate, fftSize, 1);

        int firstAudibleFrame = -1;

        for (int frame = 0; frame < 12 && firstAudibleFrame < 0; ++frame)
        {
            std::vector<float> magnitudes ((size_t) numBins, frame == 0 ? 1.0f : 0.0f);
            std::vector<float> phases ((size_t) numBins, 0.0f);
            reverb.process (magnitudes.data(), phases.data(), numBins, 0);

            if (magnitudes[(size_t) probeBin] > 0.0f)
                firstAudibleFrame = frame;
        }

        EXPECT_EQ (firstAudibleFrame, c.frames);
    }
}

TEST (SpectralReverb, MixZeroLeavesTheSignalUnchanged)
{
    constexpr int fftSize = 2048;
    const auto input = makeNoise (24000, 2, 0.5f, 7);
    auto fixture = makeReverbFixture (fftSize, 2);
    fixture.set (paramIds::reverbMix, 0.0f);
    fixture.set (paramIds::reverbDecay, 1.0f);
    const auto output = fixture.run (input);
    const auto expected = delayed (input, fftSize);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (nullDepthDb (output, expected, channel, 2 * fftSize, -1), -90.0f) << "channel " << channel;
}

TEST (SpectralReverb, SwitchingOnClearsTheOldTail)
{
    constexpr int fftSize = 2048;
    constexpr int blockSize = 512;
    constexpr int burstSamples = 9600;
    constexpr int switchOffSample = 24064;   // a block start, well inside the ringing tail
    constexpr int totalSamples = 72000;

    auto input = makeNoise (totalSamples, 2, 0.5f, 5);
    input.clear (0, burstSamples, totalSamples - burstSamples);
    input.clear (1, burstSamples, totalSamples - burstSamples);

    const auto render = [&] (bool toggle)
    {
        auto fixture = makeReverbFixture (fftSize, 2);
        fixture.set (paramIds::reverbDecay, 1.0f);
        fixture.set (paramIds::reverbPreDelay, 1.0f);
        return fixture.run (input, blockSize, [&] (int start)
        {
            if (toggle && start == switchOffSample)
                fixture.set (paramIds::reverbEnable, 0.0f);

            if (toggle && start == switchOffSample + blockSize)
                fixture.set (paramIds::reverbEnable, 1.0f);
        });
    };

    const auto held = render (false);
    const auto toggled = render (true);
    const auto afterSwitch = switchOffSample + blockSize + fftSize;

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (testing::Message() << "channel " << channel);
        EXPECT_GT (rmsDb (held, channel, afterSwitch, -1), -30.0f);
        EXPECT_EQ (peak (toggled, channel, afterSwitch, -1), 0.0f);
    }
}

