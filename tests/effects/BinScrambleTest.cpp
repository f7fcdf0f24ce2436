/*
 * Checks the bin scrambler at two levels. Some tests render audio through a whole processor
 * fixture, with enable, amount and seed set as parameters, and judge the output by level or by how
 * well it cancels against a reference. The others drive a BinScramble object directly with a frame
 * whose values name their own bins, so the output shows where each value came from. In the direct
 * tests the order is prepare, then amount and seed, then process.
 */
#include "TestSupport.h"

#include "effects/BinScramble.h"
#include "effects/EffectHelpers.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;
constexpr double toneHz = 937.5;   // bin 40

ProcessorFixture makeScrambleFixture (float amount, int seed)
{
    ProcessorFixture fixture (sampleRate, 512, 1);
    fixture.set (paramIds::scrambleEnable, 1.0f);
    fixture.set (paramIds::scrambleAmount, amount);
    fixture.set (paramIds::scrambleSeed, static_cast<float> (seed));
    return fixture;
}

/** One frame of magnitudes 0, 1, 2, ... (each bin's own index) through the scrambler. */
std::vector<float> scrambleIndexFrame (BinScramble& scramble, int numBins)
{
    // After processing, the value found at a bin is the index of the bin it was taken from: 700 at
    // bin 40 means bin 40 now carries bin 700, whose phase must then read 0.7. Even the largest
    // frame used here, 2049 bins, keeps the phases at or below 2.048, inside the range up to pi.
    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins);

    for (int bin = 0; bin < numBins; ++bin)
    {
        magnitudes[(size_t) bin] = static_cast<float> (bin);
        phases[(size_t) bin] = static_cast<float> (bin) * 0.001f;
    }

    scramble.process (magnitudes.data(), phases.data(), numBins, 0);

    // Magnitude and phase must travel together.
    for (int bin = 0; bin < numBins; ++bin)
        EXPECT_FLOAT_EQ (phases[(size_t) bin], magnitudes[(size_t) bin] * 0.001f) << "bin " << bin;

    return magnitudes;
}
} // namespace

TEST (BinScramble, FullAmountMovesAToneOutOfItsBin)
{
    const auto input = makeSine (toneHz, sampleRate, 48000, 1, 0.5f);
    auto fixture = makeScrambleFixture (1.0f, 42);
    const auto output = fixture.run (input);
    // Skips the first 6144 samples, which covers the one-frame delay that the amount-zero test
    // also allows for, and the start of the tone.
    constexpr int measureStart = 3 * fftSize;

    EXPECT_NEAR (bandLevelDb (input, 0, sampleRate, toneHz, measureStart), -6.0, 0.5);
    // The share test below tolerates up to 5 percent of the bins staying put even at amount 1, so
    // this limit depends on seed 42 moving bin 40. Check it again when the seed or the way the
    // permutation is drawn changes.
    EXPECT_LT (bandLevelDb (output, 0, sampleRate, toneHz, measureStart), -60.0);

    // The energy went elsewhere rather than away; some of it cancels, because the moved
    // bins keep the tone's phase steps, which do not fit their new places.
    EXPECT_GT (rmsDb (output, 0, measureStart), rmsDb (input, 0, measureStart) - 10.0f);
}

TEST (BinScramble, AmountZeroLeavesTheSignalUnchanged)
{
    const auto input = makeNoise (24000, 1, 0.5f, 21);
    auto fixture = makeScrambleFixture (0.0f, 42);
    const auto output = fixture.run (input);
    const auto expected = delayed (input, fftSize);
    EXPECT_LT (nullDepthDb (output, expected, 0, 2 * fftSize, -1), -90.0f);
}

TEST (BinScramble, SameSeedRendersIdenticallyAnotherSeedDifferently)
{
    const auto input = makeNoise (24000, 1, 0.5f, 8);
    const auto render = [&] (int seed)
    {
        // A new fixture for each render, so no state from an earlier run can make two outputs
        // agree or differ.
        auto fixture = makeScrambleFixture (0.7f, seed);
        return fixture.run (input);
    };

    const auto first = render (17);
    const auto again = render (17);
    const auto other = render (18);

    EXPECT_EQ (maxDifference (first, 0, again, 0), 0.0f);
    EXPECT_GT (nullDepthDb (other, first, 0, 2 * fftSize, -1), -3.0f);
}

TEST (BinScramble, ShareOfMovedBinsFollowsTheAmount)
{
    for (const auto size : { 1024, 2048, 4096 })
    {
        const auto numBins = size / 2 + 1;

        for (const auto amount : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "frame " << size << ", amount " << amount);
            BinScramble scramble;
            scramble.prepare (sampleRate, size, 1);
            scramble.amount = amount;
            const auto output = scrambleIndexFrame (scramble, numBins);

            // Only bin 0 started with the value 0, so this shows that it kept its own content.
            EXPECT_EQ (output[0], 0.0f);
            int moved = 0;

            for (int bin = 1; bin < numBins; ++bin)
                if (output[(size_t) bin] != static_cast<float> (bin))
                    ++moved;

            // With a frame of 1024 there are 512 movable bins. Amount 0.25 aims at 128 moved ones,
            // and the tolerance accepts 103 to 153.
            EXPECT_NEAR (static_cast<double> (moved) / (numBins - 1), amount, 0.05);

            // At the full amount every bin takes a distinct source: a rearrangement of bins 1 and up.
            if (amount == 1.0f)
            {
                // Sorting a copy exposes repeats: if two bins took the same source, some index
                // would be missing and a later position would no longer equal its own number.
                auto sorted = output;
                std::sort (sorted.begin(), sorted.end());

                for (int bin = 0; bin < numBins; ++bin)
                    ASSERT_EQ (sorted[(size_t) bin], static_cast<float> (bin));
            }
        }
    }
}

TEST (BinScramble, PermutationFollowsTheSeedOnly)
{
    constexpr int numBins = fftSize / 2 + 1;
    BinScramble first;
    first.prepare (sampleRate, fftSize, 1);
    first.amount = 1.0f;
    first.setSeed (5);
    const auto reference = scrambleIndexFrame (first, numBins);

    // Equal seed: nothing to rebuild; the same seed in a new object: the same permutation.
    first.setSeed (5);
    EXPECT_FALSE (first.dirty);

    BinScramble second;
    second.prepare (sampleRate, fftSize, 1);
    second.amount = 1.0f;
    // Starting from another seed forces a real change to 5 afterwards, which shows that the
    // permutation does not depend on the seeds used before.
    second.setSeed (7);
    EXPECT_NE (scrambleIndexFrame (second, numBins), reference);
    second.setSeed (5);
    EXPECT_TRUE (second.dirty);
    EXPECT_EQ (scrambleIndexFrame (second, numBins), reference);
}

