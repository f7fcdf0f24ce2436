/*
 * Feeds a ducker synthetic sidechain spectra one frame at a time and compares the magnitudes it
 * writes back with gains worked out by formula. A test hands over a sidechain with setSidechain
 * and then processes main frames. The ducker carries its gains from frame to frame, so the order
 * of these calls is part of what is tested. Where the main magnitudes are all 1, each output value
 * is the gain itself.
 */
#include "TestSupport.h"

#include "effects/SpectralDucker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;
constexpr int numBins = fftSize / 2 + 1;
constexpr int toneBin = 100;
constexpr int quietBin = 400;   // far from the tone: the sidechain holds nothing there

/** One frame of an on-bin sine of the given amplitude, as the frame engine analyses it. */
Spectrum toneFrame (int bin, float amplitude, int size = fftSize)
{
    const auto signal = makeSine (binFrequency (bin, size, sampleRate), sampleRate, size, 1, amplitude);
    return analyseFrame (signal, 0, 0, size);
}

SpectralDucker makeDucker (float amount, float thresholdDb, double rate = sampleRate, int size = fftSize)
{
    SpectralDucker ducker;
    ducker.prepare (rate, size, 2);
    ducker.amount = amount;
    ducker.thresholdDb = thresholdDb;
    return ducker;
}

std::vector<float> duck (SpectralDucker& ducker, const Spectrum& main, int channel = 0)
{
    auto magnitudes = main.magnitudes;
    auto phases = main.phases;
    // The ducker works in place, so it gets copies and the caller can still divide the result by
    // main. Comparing the phases afterwards makes each test that comes through here also check
    // that ducking leaves them alone.
    ducker.process (magnitudes.data(), phases.data(), (int) magnitudes.size(), channel);
    EXPECT_EQ (phases, main.phases);
    return magnitudes;
}

/** The linear level a sidechain bin must exceed: thresholdDb on magnitudes scaled by 2 / fftSize. */
float thresholdMagnitude (float thresholdDb, int size = fftSize)
{
    // Undoes both steps of the level: dB to linear, then the scaling by 2 / size. At -30 dB and
    // 2048 samples this is 0.0316 * 1024, about 32.4; at 0 dB it is 1024.
    return std::pow (10.0f, thresholdDb / 20.0f) * static_cast<float> (size) / 2.0f;
}
} // namespace

TEST (SpectralDucker, LowersBinsAboveThresholdByTheAmount)
{
    struct Case
    {
        float amount;
    };

    const Case cases[] { { 0.25f }, { 0.5f }, { 0.9f }, { 0.99f } };

    // A half-scale tone reads -12 dB after scaling, well above -30 dB.
    const auto main = toneFrame (toneBin, 0.5f);
    const auto sidechain = toneFrame (toneBin, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("amount " + std::to_string (c.amount));
        auto ducker = makeDucker (c.amount, -30.0f);
        ducker.setSidechain (sidechain.magnitudes.data(), sidechain.phases.data(), numBins);
        const auto output = duck (ducker, main);

        // The gain left is 1 - amount: 0.25 gives -2.5 dB and 0.9 gives -20 dB. Amount 1 would
        // give minus infinity, which a tolerance cannot handle, so it is checked as a plain zero
        // after the loop.
        const auto expectedDb = 20.0 * std::log10 (1.0 - c.amount);

        // The analysis window spreads the tone over both neighbours, which also lie above the
        // threshold, so all three bins must drop by the same ratio.
        for (const auto bin : { toneBin - 1, toneBin, toneBin + 1 })
            EXPECT_NEAR (gainToDb (output[(size_t) bin] / main.magnitudes[(size_t) bin]), expectedDb, 0.01);

        EXPECT_EQ (output[(size_t) quietBin], main.magnitudes[(size_t) quietBin]);
    }

    // Amount 1 silences a ducked bin at once.
    auto ducker = makeDucker (1.0f, -30.0f);
    ducker.setSidechain (sidechain.magnitudes.data(), sidechain.phases.data(), numBins);
    EXPECT_EQ (duck (ducker, main)[(size_t) toneBin], 0.0f);
}

TEST (SpectralDucker, ThresholdIsStrictOnScaledSidechainMagnitudes)
{
    struct Case
    {
        const char* name;
        float thresholdDb;
        float sidechainOverThreshold;   // sidechain magnitude / threshold magnitude
        bool ducked;
    };

    // A bin right on the threshold must pass untouched. The factors 1.001 and 0.999 lie less than
    // 0.01 dB away from it, so even a small error in the scaling would fail a case.
    const Case cases[] {
        { "exactly at -30 dB", -30.0f, 1.0f, false },
        { "just above -30 dB", -30.0f, 1.001f, true },
        { "just below -30 dB", -30.0f, 0.999f, false },
        { "exactly at -60 dB", -60.0f, 1.0f, false },
        { "just above 0 dB", 0.0f, 1.001f, true },
    };

    const auto main = toneFrame (toneBin, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> sidechain (numBins, 0.0f);
        // The level is written directly instead of analysing a tone, because rounding in a
        // transform would blur the case of exact equality.
        sidechain[(size_t) toneBin] = thresholdMagnitude (c.thresholdDb) * c.sidechainOverThreshold;

        auto ducker = makeDucker (0.5f, c.thresholdDb);
        ducker.setSidechain (sidechain.data(), nullptr, numBins);
        const auto output = duck (ducker, main);

        EXPECT_EQ (output[(size_t) toneBin], c.ducked ? 0.5f * main.magnitudes[(size_t) toneBin] : main.magnitudes[(size_t) toneBin]);
    }
}

TEST (SpectralDucker, ReleaseRecoversSixtyThreePercentInTheReleaseTime)
{
    struct Case
    {
        double rate;
        int size;
        float releaseSeconds;
        float effectiveSeconds;
    };

    const Case cases[] {
        { 44100.0, 2048, 0.3f, 0.3f },
        { 48000.0, 1024, 0.1f, 0.1f },
        { 96000.0, 4096, 1.0f, 1.0f },
        { 48000.0, 2048, 0.001f, 0.01f },   // floored at 10 ms
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, frame " + std::to_string (c.size) + ", release " + std::to_string (c.releaseSeconds));
        const auto bins = (size_t) (c.size / 2 + 1);
        const auto hopSeconds = (c.size / 4) / c.rate;
        auto ducker = makeDucker (1.0f, -30.0f, c.rate, c.size);
        ducker.setRelease (c.releaseSeconds);

        std::vector<float> loud (bins, thresholdMagnitude (0.0f, c.size));
        std::vector<float> quiet (bins, 0.0f);
        Spectrum main { std::vector<float> (bins, 1.0f), std::vector<float> (bins, 0.0f) };

        ducker.setSidechain (loud.data(), nullptr, (int) bins);
        EXPECT_EQ (duck (ducker, main)[5], 0.0f);

        // After the sidechain falls, each frame closes (1 - coefficient) of the remaining distance.
        ducker.setSidechain (quiet.data(), nullptr, (int) bins);
        int frames = 0;
        float gain = 0.0f;

        // Runs until the gain passes 1 - 1/e, about 0.632. The first case hops 512 / 44100 s,
        // about 11.6 ms, and needs 26 frames, or 0.302 s. The floored case needs one: a 10.7 ms
        // hop over 10 ms gives 0.656. The frame cap ends the loop if the gain never gets there.
        while (gain < 1.0f - std::exp (-1.0f) && frames < 10000)
        {
            gain = duck (ducker, main)[5];
            ++frames;
            EXPECT_NEAR (gain, 1.0 - std::exp (-frames * hopSeconds / c.effectiveSeconds), 1.0e-4);
        }

        // Time is counted in whole frames, so the crossing may be seen up to one hop late.
        EXPECT_NEAR (frames * hopSeconds, c.effectiveSeconds, hopSeconds);
    }
}

TEST (SpectralDucker, NonFiniteReleaseKeepsTheReleaseItHad)
{
    // A release time of NaN or infinity between frames must leave the release running at the
    // time set before it: the gains recover frame by frame exactly as without it, and a bin
    // that is ducked again ducks by the amount.
    struct Case
    {
        const char* name;
        float releaseSeconds;
    };

    const Case cases[] {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "+inf", std::numeric_limits<float>::infinity() },
        { "-inf", -std::numeric_limits<float>::infinity() },
    };

    constexpr float releaseSeconds = 0.2f;
    // Forty hops of 10.7 ms last about 0.43 s, roughly two time constants. The odd value arrives
    // after 20 of them, when the gain has climbed from 0.25 to about 0.74, so a stall or a jump
    // would show in the frames that follow.
    constexpr int releaseFrames = 40;
    std::vector<float> loud ((size_t) numBins, thresholdMagnitude (0.0f));
    std::vector<float> quiet ((size_t) numBins, 0.0f);
    const Spectrum main { std::vector<float> ((size_t) numBins, 1.0f), std::vector<float> ((size_t) numBins, 0.0f) };

    // Returns 42 gains: one ducked frame, 40 release frames and one frame ducked again. Without a
    // value for releaseHalfway the same steps run undisturbed and give the reference.
    const auto duckAndRelease = [&] (SpectralDucker& ducker, std::optional<float> releaseHalfway)
    {
        std::vector<float> gains;
        ducker.setRelease (releaseSeconds);
        ducker.setSidechain (loud.data(), nullptr, numBins);
        gains.push_back (duck (ducker, main)[(size_t) toneBin]);
        ducker.setSidechain (quiet.data(), nullptr, numBins);

        for (int frame = 0; frame < releaseFrames; ++frame)
        {
            if (releaseHalfway.has_value() && frame == releaseFrames / 2)
                ducker.setRelease (*releaseHalfway);

            gains.push_back (duck (ducker, main)[(size_t) toneBin]);
        }

        ducker.setSidechain (loud.data(), nullptr, numBins);
        gains.push_back (duck (ducker, main)[(size_t) toneBin]);
        return gains;
    };

    auto referenceDucker = makeDucker (0.75f, -30.0f);
    const auto reference = duckAndRelease (referenceDucker, std::nullopt);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto ducker = makeDucker (0.75f, -30.0f);
        const auto gains = duckAndRelease (ducker, c.releaseSeconds);

        ASSERT_EQ (gains.size(), reference.size());
        int framesOff = 0;

        // Both runs should do identical arithmetic, so the gains are compared exactly. A NaN gain
        // is unequal to everything and counts as off.
        for (size_t frame = 0; frame < gains.size(); ++frame)
            framesOff += gains[frame] == reference[frame] ? 0 : 1;

        EXPECT_EQ (framesOff, 0) << "of " << gains.size() << " frames";
        EXPECT_NEAR (gainToDb (gains.back()), gainToDb (0.25), 0.01);
    }
}

TEST (SpectralDucker, OnlyBinsTheSidechainCoversAreChanged)
{
    // A sidechain of a 1024-sample frame against a 2048-sample main frame.
    const auto sidechain = std::vector<float> (513, thresholdMagnitude (0.0f));
    Spectrum main { std::vector<float> (numBins, 1.0f), std::vector<float> (numBins, 0.0f) };
    auto ducker = makeDucker (0.5f, -30.0f);
    // Bins are paired by index, not by frequency: the 1024 / 2 + 1 = 513 values cover bins 0 to
    // 512 of the main frame, and bin 513 is the first without a partner.
    ducker.setSidechain (sidechain.data(), nullptr, 513);
    const auto output = duck (ducker, main);

    EXPECT_EQ (output[512], 0.5f);
    EXPECT_EQ (output[513], 1.0f);
    EXPECT_EQ (output[numBins - 1], 1.0f);
}

TEST (SpectralDucker, WithoutASidechainNothingChanges)
{
    const auto main = toneFrame (toneBin, 0.5f);
    // With amount 1 any bin ducked by mistake would fall to zero, so the comparison of whole
    // vectors below cannot miss it.
    auto ducker = makeDucker (1.0f, -60.0f);
    EXPECT_EQ (duck (ducker, main), main.magnitudes);

    // A channel above 1 is left alone even with a loud sidechain.
    const auto sidechain = toneFrame (toneBin, 0.5f);
    ducker.setSidechain (sidechain.magnitudes.data(), sidechain.phases.data(), numBins);
    EXPECT_EQ (duck (ducker, main, 2), main.magnitudes);
}

