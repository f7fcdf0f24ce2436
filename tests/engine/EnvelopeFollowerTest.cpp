/*
 * Checks an envelope follower's time constants, its scaled output and its reset. setUp derives the
 * coefficients from the sample rate and clears the level, follow moves that level towards the
 * input, and sourceValue turns it into a modulation amount.
 */
#include "engine/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (EnvelopeFollower, RisesWithTheAttackAndFallsWithTheRelease)
{
    EnvelopeFollower envelope;
    envelope.setUp (48000.0);

    // 5 ms attack: after 5 ms of a constant 0.1 the level is 1 - 1/e of the way there.
    std::vector<float> loud (240, 0.1f);
    envelope.follow (loud.data(), (int) loud.size());
    EXPECT_NEAR (envelope.level.load(), 0.1f * (1.0f - std::exp (-1.0f)), 1.0e-4f);

    // One second is 200 attack times, so what remains of the gap is negligible and the release
    // below starts from a steady level.
    envelope.follow (std::vector<float> (48000, 0.1f).data(), 48000);
    const auto settled = envelope.level.load();
    EXPECT_NEAR (settled, 0.1f, 1.0e-5f);

    // 50 ms release.
    std::vector<float> silence (2400, 0.0f);
    envelope.follow (silence.data(), (int) silence.size());
    EXPECT_NEAR (envelope.level.load(), settled * std::exp (-1.0f), 1.0e-4f);
}

TEST (EnvelopeFollower, SourceSaturatesAtOneFromALevelOfPointTwo)
{
    EnvelopeFollower envelope;
    envelope.level = 0.1f;
    EXPECT_FLOAT_EQ (envelope.sourceValue(), 0.5f);
    envelope.level = 0.2f;
    EXPECT_FLOAT_EQ (envelope.sourceValue(), 1.0f);
    envelope.level = 0.9f;
    EXPECT_FLOAT_EQ (envelope.sourceValue(), 1.0f);
}

TEST (EnvelopeFollower, ZeroSampleRateKeepsTheCoefficients)
{
    EnvelopeFollower envelope;
    envelope.setUp (44100.0);
    const auto attack = envelope.attackCoef;
    envelope.level = 0.5f;
    // A rate of 0 still clears the level, but the coefficients derived from 44100 Hz stay in
    // place.
    envelope.setUp (0.0);
    EXPECT_EQ (envelope.attackCoef, attack);
    EXPECT_EQ (envelope.level.load(), 0.0f);
}
