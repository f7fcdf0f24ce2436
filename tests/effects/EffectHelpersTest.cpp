/*
 * Checks the small numeric helpers shared by the effects: phase wrapping, flushing of tiny values,
 * scaling of per-hop coefficients and random number conversion. Most checks are tables or single
 * values with known answers. Phase wrapping is also swept against a slower reference over a wide
 * range of arguments. The tests share no state, and the random sweep has a fixed seed, so a
 * failure can be repeated.
 */
#include "effects/EffectHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace effectHelpers;

TEST (EffectHelpers, WrapPhaseMapsIntoMinusPiToPi)
{
    struct Case
    {
        float input;
        float expected;
    };

    // The range includes -pi and excludes pi, so pi and 3 pi both map to -pi. For 100, taking off
    // 15 turns leaves 5.752, still above pi, so 16 turns go and -0.531 remains.
    const Case cases[] {
        { 0.5f, 0.5f },
        { pi, -pi },
        { -pi, -pi },
        { 0.0f, 0.0f },
        { twoPi + 0.25f, 0.25f },
        { -twoPi - 0.25f, -0.25f },
        { 3.0f * pi, -pi },
        { 100.0f, 100.0f - 16.0f * twoPi },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto wrapped = wrapPhase (c.input);
        EXPECT_NEAR (wrapped, c.expected, 2.0e-5f);
        EXPECT_GE (wrapped, -pi);
        EXPECT_LT (wrapped, pi);
    }
}

TEST (EffectHelpers, WrapPhaseMatchesTheFloatRemainderWithinRounding)
{
    // The reference reduces with std::fmod, which is exact; the two may land on opposite
    // ends of the range for an argument at a boundary, so they are compared as angles.
    const auto reference = [] (float x)
    {
        auto t = std::fmod (x + pi, twoPi);
        // fmod keeps the sign of its first argument, so negative remainders need one more turn.
        // For x = -4 the remainder is -0.8584, which becomes 5.4248 and ends as 2.2832, the same
        // angle as -4.
        return (t < 0.0f ? t + twoPi : t) - pi;
    };

    std::mt19937 random (17);
    std::uniform_real_distribution<float> wide (-1.0e5f, 1.0e5f);
    std::vector<float> values;

    for (int i = 0; i < 1000000; ++i)
        values.push_back (wide (random));

    // Adds about 800000 closely spaced values, some six turns either side of zero, where the wide
    // random draw places few.
    for (auto x = -40.0f; x < 40.0f; x += 1.0e-4f)
        values.push_back (x);

    float largestError = 0.0f;

    for (const auto x : values)
    {
        const auto wrapped = wrapPhase (x);
        ASSERT_GE (wrapped, -pi) << "x " << x;
        ASSERT_LT (wrapped, pi) << "x " << x;

        const auto difference = std::abs (wrapped - reference (x));
        // Results of -3.1415 and 3.1415 differ by 6.283 as numbers but by only about 0.0002 as
        // angles; the smaller of the two readings counts.
        const auto error = std::min (difference, std::abs (difference - twoPi));
        largestError = std::max (largestError, error);
        ASSERT_LE (error, 1.0e-6f) << "x " << x;
    }

    // Far beyond any phase: still in range. Not a number stays not a number.
    for (const auto x : { 1.0e8f, -3.0e9f, 1.0e30f, -std::numeric_limits<float>::max() })
    {
        // At 1.0e8 neighbouring floats are 8 apart, more than a full turn, so the angle carries no
        // information and only the range is checked.
        EXPECT_GE (wrapPhase (x), -pi) << "x " << x;
        EXPECT_LT (wrapPhase (x), pi) << "x " << x;
    }

    EXPECT_TRUE (std::isnan (wrapPhase (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (wrapPhase (std::numeric_limits<float>::infinity())));

    RecordProperty ("largestErrorRadians", std::to_string (largestError));
}

// The floor applies to the absolute value, and 1.0e-18 itself is kept.
TEST (EffectHelpers, FlushTinyZeroesOnlyValuesBelowTheFloor)
{
    EXPECT_EQ (flushTiny (1.0e-19f), 0.0f);
    EXPECT_EQ (flushTiny (-1.0e-19f), 0.0f);
    EXPECT_EQ (flushTiny (std::numeric_limits<float>::denorm_min()), 0.0f);
    EXPECT_EQ (flushTiny (1.0e-18f), 1.0e-18f);
    EXPECT_EQ (flushTiny (-0.5f), -0.5f);
}

TEST (EffectHelpers, HopRatioIsTheHopOverTheReferenceHop)
{
    struct Case
    {
        double sampleRate;
        int fftSize;
        float expected;
    };

    // The table follows (fftSize / 2048) * (44100 / sampleRate): 4096 at 48 kHz gives 2 * 0.91875
    // = 1.8375.
    const Case cases[] {
        { 44100.0, 1024, 0.5f }, { 44100.0, 2048, 1.0f }, { 44100.0, 4096, 2.0f },
        { 48000.0, 1024, 0.459375f }, { 48000.0, 2048, 0.91875f }, { 48000.0, 4096, 1.8375f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fftSize);
        EXPECT_NEAR (hopRatio (c.sampleRate, c.fftSize), c.expected, 1.0e-5f);
    }

    // A per-reference-hop coefficient becomes c^r: the freeze's 0.98 and the gate's 0.85 at 48 kHz.
    EXPECT_NEAR (rescaleCoefficient (0.98f, hopRatio (48000.0, 2048)), 0.98161f, 1.0e-5f);
    // 0.85 to the power 0.91875 is 0.8613. A shorter hop must decay less per step so that the
    // decay over time stays the same.
    EXPECT_NEAR (rescaleCoefficient (0.85f, hopRatio (48000.0, 2048)), 0.86130f, 1.0e-5f);
    EXPECT_EQ (rescaleCoefficient (0.0f, 0.5f), 0.0f);
}

TEST (EffectHelpers, XorshiftFollowsTheThirteenSeventeenFiveSequence)
{
    // From 1, the shift left by 13 gives 8193, the shift right by 17 adds nothing, and the shift
    // left by 5 gives 8193 ^ 262176 = 270369. The new state is also the return value.
    uint32_t state = 1;
    EXPECT_EQ (xorshift32 (state), 270369u);
    EXPECT_EQ (state, 270369u);
    EXPECT_EQ (xorshift32 (state), 67634689u);

    // The top-bits conversion stays below 1; the full-word one rounds up to 1 only for the top 128 words.
    EXPECT_EQ (uniformFromFullWord (0u), 0.0f);
    // Floats just below 2^32 are 256 apart. 0xffffff7f lies just under the midpoint of the last
    // gap and rounds down; 0xffffff80 would round up to 2^32.
    EXPECT_LT (uniformFromFullWord (0xffffff7fu), 1.0f);
    EXPECT_LT (uniformFromTopBits (0xffffffffu), 1.0f);
    EXPECT_FLOAT_EQ (uniformFromTopBits (0x80000000u), 0.5f);
}
