#include "effects/FastMath.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

TEST (FastMath, Atan2IsWithinAMillionthOfTheStandardFunction)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> component (-1.0f, 1.0f);
    std::uniform_real_distribution<float> exponent (-30.0f, 30.0f);
    float largestError = 0.0f;

    const auto check = [&] (float y, float x)
    {
        const auto error = std::abs (fastMath::atan2 (y, x) - std::atan2 (y, x));
        largestError = std::max (largestError, error);
        ASSERT_LE (error, 1.0e-6f) << "y " << y << " x " << x;
    };

    for (int i = 0; i < 200000; ++i)
        check (component (random) * std::pow (10.0f, exponent (random) / 10.0f), component (random) * std::pow (10.0f, exponent (random) / 10.0f));

    // Axes, diagonals, signed zeros, tiny and huge values.
    const float specials[] { 0.0f, -0.0f, 1.0f, -1.0f, 1.0e-30f, -1.0e-30f, 1.0e30f, -1.0e30f,
                             std::numeric_limits<float>::denorm_min(), 3.0f, -7.5f };

    for (const auto y : specials)
        for (const auto x : specials)
            check (y, x);

    RecordProperty ("largestErrorRadians", std::to_string (largestError));
}

TEST (FastMath, SineAndCosineAreWithinAMillionthOfTheStandardFunctions)
{
    float largestError = 0.0f;

    const auto check = [&] (float x)
    {
        float sine, cosine;
        fastMath::sincos (x, sine, cosine);
        const auto error = std::max (std::abs (sine - std::sin (x)), std::abs (cosine - std::cos (x)));
        largestError = std::max (largestError, error);
        ASSERT_LE (error, 1.0e-6f) << "x " << x;
    };

    // Phases leave the effects within a few turns; the reduction holds far beyond.
    for (int i = -2000000; i <= 2000000; ++i)
        check (static_cast<float> (i) * 5.0e-5f);

    for (const auto x : { 0.0f, -0.0f, 3.1415927f, -3.1415927f, 1.5707964f, 1000.0f, -1234.5f, 4096.0f })
        check (x);

    RecordProperty ("largestError", std::to_string (largestError));
}

TEST (FastMath, PolarRoundTripRestoresTheSpectrum)
{
    std::mt19937 random (3);
    std::normal_distribution<float> value (0.0f, 100.0f);
    std::vector<float> interleaved (2 * 2049), back (2 * 2049), magnitudes (2049), phases (2049);

    for (auto& v : interleaved)
        v = value (random);

    fastMath::toPolar (interleaved.data(), magnitudes.data(), phases.data(), 2049);
    fastMath::fromPolar (magnitudes.data(), phases.data(), back.data(), 2049);

    for (size_t i = 0; i < interleaved.size(); ++i)
        ASSERT_NEAR (back[i], interleaved[i], 1.0e-6f * std::max (1.0f, magnitudes[i / 2]) * 4.0f);
}
