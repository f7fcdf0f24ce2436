/*
 * Holds a half-band oversampler to the exact output of juce::dsp::Oversampling, then checks its
 * latency and gain without the reference. The comparison runs both through the same up, modulate
 * and down sequence, block by block, with the filter state carried from one block to the next.
 * Both write their result back into the block they were given, so each works on its own copy of
 * the input.
 */
#include "TestSupport.h"

#include "engine/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 256;
constexpr int numChannels = 2;
constexpr float transitionWidth = 0.12f;
constexpr float upStopbandDb = -90.0f;
constexpr float downStopbandDb = -80.0f;

/** Both oversamplers over the same input in blocks of `blockSize`, the upsampled signal
    multiplied by a 440 Hz carrier in between (as the ring modulator does); counts the
    samples where either the upsampled or the returned signal differs in any bit. */
struct Comparison
{
    // Counted at the doubled rate: 8192 input samples in two channels give 32768 comparisons here,
    // against 16384 for downDifferences.
    int upDifferences = 0;
    int downDifferences = 0;
    int compared = 0;
};

Comparison compareWithJuce (const Buffer& input, int blockSize)
{
    // A single stage doubles the rate, which is why the carrier below steps at 2 * sampleRate. The
    // filter settings have to equal those passed to prepare, or the outputs cannot match exactly.
    juce::dsp::Oversampling<float> reference (numChannels);
    reference.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                    transitionWidth, upStopbandDb, transitionWidth, downStopbandDb);
    // Pads the reference's latency to a whole number of samples; without the same padding on both
    // sides the returned signals would be offset by a fraction of a sample.
    reference.setUsingIntegerLatency (true);
    reference.initProcessing (preparedBlockSize);
    reference.reset();

    HalfBandOversampler oversampler;
    oversampler.prepare (numChannels, preparedBlockSize, transitionWidth, upStopbandDb, downStopbandDb);

    Buffer ours (input);
    Buffer theirs (input);
    Comparison result;
    auto carrierPhase = 0.0;
    const auto increment = 2.0 * juce::MathConstants<double>::pi * 440.0 / (2.0 * sampleRate);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 8192 samples in blocks of 37 leave 15 after 221 full ones.
        const auto length = std::min (blockSize, input.getNumSamples() - start);
        juce::dsp::AudioBlock<float> ourBlock (ours.getArrayOfWritePointers(), numChannels, (size_t) start, (size_t) length);
        juce::dsp::AudioBlock<float> theirBlock (theirs.getArrayOfWritePointers(), numChannels, (size_t) start, (size_t) length);

        auto ourUp = oversampler.processSamplesUp (ourBlock);
        auto theirUp = reference.processSamplesUp (theirBlock);

        for (size_t sample = 0; sample < theirUp.getNumSamples(); ++sample)
        {
            const auto gain = static_cast<float> (std::cos (carrierPhase + increment * (double) sample));

            for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
            {
                // The comparison has to come before the gain, which overwrites both upsampled
                // signals in place. Applying the same float gain to both means that equal
                // upsampled signals are still equal when they enter the down filters.
                result.upDifferences += ourUp.getSample ((int) channel, (int) sample) != theirUp.getSample ((int) channel, (int) sample) ? 1 : 0;
                ourUp.getChannelPointer (channel)[sample] *= gain;
                theirUp.getChannelPointer (channel)[sample] *= gain;
            }
        }

        // Advances by the upsampled length, 512 for a block of 256, so the carrier runs on without
        // a jump at block boundaries.
        carrierPhase += increment * (double) theirUp.getNumSamples();
        oversampler.processSamplesDown (ourBlock);
        reference.processSamplesDown (theirBlock);
    }

    for (int channel = 0; channel < numChannels; ++channel)
        for (int sample = 0; sample < input.getNumSamples(); ++sample)
            result.downDifferences += ours.getSample (channel, sample) != theirs.getSample (channel, sample) ? 1 : 0;

    result.compared = input.getNumSamples() * numChannels;
    return result;
}
} // namespace

TEST (HalfBandOversampler, MatchesJuceOversamplingBitForBitInEveryBlockSize)
{
    // Noise and a tone between bins near the top of the passband, through both filters in
    // blocks down to single samples and up to the prepared size.
    auto input = makeNoise (8192, numChannels, 0.5f, 2024u);
    const auto tone = makeSine (17987.3, sampleRate, input.getNumSamples(), numChannels, 0.4f);

    for (int channel = 0; channel < numChannels; ++channel)
        input.addFrom (channel, 0, tone, channel, 0, input.getNumSamples());

    struct Case
    {
        const char* name;
        int blockSize;
    };

    const Case cases[] { { "single samples", 1 }, { "odd blocks", 37 }, { "prepared blocks", preparedBlockSize } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = compareWithJuce (input, c.blockSize);
        EXPECT_EQ (result.upDifferences, 0);
        EXPECT_EQ (result.downDifferences, 0);
        EXPECT_EQ (result.compared, input.getNumSamples() * numChannels);
    }
}

TEST (HalfBandOversampler, DelaysAToneByItsLatencyAtUnityGain)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (numChannels, preparedBlockSize, transitionWidth, upStopbandDb, downStopbandDb);
    const auto latency = oversampler.getLatencyInSamples();
    // The cast below drops any fraction, so a latency that is not whole has to stop the test here.
    ASSERT_EQ (latency, std::round (latency));
    const auto delay = static_cast<int> (latency);

    // 1 kHz through the pair: the same tone, delay samples late, within the passband ripple.
    const auto input = makeSine (1000.0, sampleRate, 8192, numChannels, 0.5f);
    Buffer output (input);

    // 8192 is exactly 32 blocks of 256, so every block is full and the length needs no clamping.
    for (int start = 0; start < output.getNumSamples(); start += preparedBlockSize)
    {
        juce::dsp::AudioBlock<float> block (output.getArrayOfWritePointers(), numChannels, (size_t) start, (size_t) preparedBlockSize);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    }

    // Leaves out the first 1024 samples, where the filters are still filling. With a delay of 23
    // the length is 8192 - 23 - 1024 = 7145, so the measured range starts at 1047 and ends exactly
    // at the last output sample.
    const auto length = output.getNumSamples() - delay - 1024;
    Buffer expected (numChannels, length);
    Buffer measured (numChannels, length);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        expected.copyFrom (channel, 0, input, channel, 1024, length);
        measured.copyFrom (channel, 0, output, channel, 1024 + delay, length);
    }

    // This latency belongs to the transition width and stopband levels above; changing them can
    // change it.
    EXPECT_EQ (delay, 23);
    EXPECT_LT (nullDepthDb (expected, measured, 0), -60.0f);
}
