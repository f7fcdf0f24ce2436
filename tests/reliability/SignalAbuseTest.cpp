/*
 * Feeds extreme and non-finite signals to a fresh processor and checks what comes out. A signal is
 * a function of channel and sample index, so a render can be repeated exactly or with one stretch
 * replaced. Some tests check a render by itself, others compare it with a second one that had
 * silence in place of the garbage.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

using Signal = std::function<float (int channel, int sample)>;

struct SignalCase
{
    const char* name;
    Signal signal;
};

// The two tones sum to at most 0.35, well inside full scale, so this serves as the well-behaved
// signal.
float chord (int sample)
{
    const auto t = static_cast<float> (sample) / static_cast<float> (sampleRate);
    return 0.2f * std::sin (6.2831855f * 440.0f * t) + 0.15f * std::sin (6.2831855f * 659.3f * t);
}

const std::vector<SignalCase>& hostileSignals()
{
    // Some entries aim at particular arithmetic. 15.85 is +24 dB as a gain, and 1.0e-40 lies below
    // the smallest normal float, about 1.2e-38. The largest values have opposite signs, so their
    // sum is 0 but their difference overflows to infinity.
    static const std::vector<SignalCase> cases {
        { "silence", [] (int, int) { return 0.0f; } },
        { "DC at full scale", [] (int, int) { return 1.0f; } },
        { "full-scale square", [] (int, int sample) { return (sample / 55) % 2 == 0 ? 1.0f : -1.0f; } },
        { "alternating full scale at Nyquist", [] (int, int sample) { return sample % 2 == 0 ? 1.0f : -1.0f; } },
        { "+24 dBFS noise", [] (int channel, int sample) { return 15.85f * std::sin (static_cast<float> (sample * 7919 + channel * 104729)); } },
        { "denormal range", [] (int, int sample) { return (sample % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f; } },
        { "identical channels", [] (int, int sample) { return chord (sample); } },
        { "uncorrelated channels", [] (int channel, int sample) { return channel == 0 ? chord (sample) : 0.3f * std::sin (static_cast<float> (sample) * 0.0371f); } },
        { "largest finite values", [] (int channel, int) { return channel == 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest(); } },
    };

    return cases;
}

/** Renders `seconds` of a signal through a processor with every effect on. */
Buffer render (const Signal& signal, double seconds, bool everythingOn = true)
{
    OrvaneProcessor processor;
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function returns
    // a buffer. A failed layout is reported and the render goes on.
    EXPECT_TRUE (setLayout (processor, 2, 2));

    if (everythingOn)
        switchEverythingOn (processor.apvts);

    processor.prepareToPlay (sampleRate, blockSize);

    const auto numSamples = static_cast<int> (seconds * sampleRate);
    Buffer output (2, numSamples);
    Buffer block (4, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // Channels 2 and 3 are the sidechain and repeat the main pair, so hostile input arrives
        // through both buses at once.
        for (int channel = 0; channel < 4; ++channel)
            for (int sample = 0; sample < blockSize; ++sample)
                block.setSample (channel, sample, signal (channel % 2, start + sample));

        processor.processBlock (block, midi);

        // Processing is in place, so the first two channels now hold the output. The shorter
        // length keeps a last partial block from writing past the end.
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, std::min (blockSize, numSamples - start));
    }

    return output;
}
} // namespace

TEST (SignalAbuse, HostileSignalsGiveFiniteOutputBelowTheCeiling)
{
    const auto seconds = longStressRun() ? 30.0 : 1.0;

    for (const auto& c : hostileSignals())
    {
        SCOPED_TRACE (c.name);
        const auto output = render (c.signal, seconds);
        EXPECT_TRUE (allFinite (output));
        EXPECT_LE (peak (output, 0), outputCeiling);
        EXPECT_LE (peak (output, 1), outputCeiling);
    }
}

TEST (SignalAbuse, NonFiniteBurstsSoundExactlyLikeSilence)
{
    // The input guard turns NaN and infinity into 0 before anything reads them, so a
    // burst of garbage must leave every effect's memory exactly as silence would.
    struct Case
    {
        const char* name;
        float garbage;
    };

    const Case cases[] {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "+infinity", std::numeric_limits<float>::infinity() },
        { "-infinity", -std::numeric_limits<float>::infinity() },
    };

    // Neither edge falls on a block boundary: 20000 is sample 320 of its 480-sample block, and
    // 23000 is sample 440. Each of those blocks therefore mixes garbage with clean signal.
    const auto burstStart = 20000;
    const auto burstEnd = 23000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto garbage = c.garbage;
        const auto dirty = render ([=] (int, int sample) { return sample >= burstStart && sample < burstEnd ? garbage : chord (sample); }, 1.5);
        const auto silent = render ([=] (int, int sample) { return sample >= burstStart && sample < burstEnd ? 0.0f : chord (sample); }, 1.5);

        EXPECT_TRUE (allFinite (dirty));
        // The difference must be exactly 0, not merely small, so even a trace of the burst left in
        // a delay or envelope fails the test.
        EXPECT_EQ (maxDifference (dirty, 0, silent, 0), 0.0f);
        EXPECT_EQ (maxDifference (dirty, 1, silent, 1), 0.0f);
    }
}

TEST (SignalAbuse, RecoversToTheCleanSignalAfterGarbage)
{
    // With the effects at their defaults the clean signal comes back once the garbage has left
    // the frames and the output limiter has released.
    const auto burstEnd = 30000;
    const auto dirty = render ([=] (int channel, int sample)
    {
        // NaN falls on every third sample, between values that are enormous but finite. Those are
        // not covered by the burst test, so the comparison below allows a tiny tolerance.
        if (sample < burstEnd)
            return (sample % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : (channel == 0 ? 1.0e30f : -1.0e5f);

        return chord (sample);
    }, 4.0, false);

    const auto clean = render ([=] (int, int sample) { return sample < burstEnd ? 0.0f : chord (sample); }, 4.0, false);

    // The garbage ends at 0.625 seconds, which leaves over two seconds to recover. Only the last
    // of the four seconds is compared.
    const auto settled = static_cast<int> (3.0 * sampleRate);
    EXPECT_TRUE (allFinite (dirty));
    EXPECT_LT (maxDifference (dirty, 0, clean, 0, settled), 1.0e-6f);
    EXPECT_LT (maxDifference (dirty, 1, clean, 1, settled), 1.0e-6f);
}
