/*
 * Holds the fast math functions to fixed error limits against the standard library, which serves
 * as the reference. Each accuracy test sweeps many arguments, then adds edge cases such as signed
 * zeros, denormals and values out of range. The sweeps for atan2, sincos, log and exp also store
 * their largest error as a test property, so a loss of accuracy is visible before a limit is
 * broken. The polar conversions are checked as a pair by a round trip, and the rounding functions
 * must match exactly.
 */
#include "effects/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

TEST (FastMath, Atan2IsWithinAMillionthOfTheStandardFunction)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> component (-1.0f, 1.0f);
    std::uniform_real_distribution<float> exponent (-30.0f, 30.0f);
    float largestError = 0.0f;

    // A failed ASSERT leaves only this lambda, so the sweep goes on and reports further failing
    // arguments too.
    const auto check = [&] (float y, float x)
    {
        const auto error = std::abs (fastMath::atan2 (y, x) - std::atan2 (y, x));
        largestError = std::max (largestError, error);
        ASSERT_LE (error, 1.0e-6f) << "y " << y << " x " << x;
    };

    // Each component is scaled by its own power of ten between 0.001 and 1000, so the ratio y / x
    // varies over many orders of magnitude and not only around 1.
    for (int i = 0; i < 200000; ++i)
        check (component (random) * std::pow (10.0f, exponent (random) / 10.0f), component (random) * std::pow (10.0f, exponent (random) / 10.0f));

    // Axes, diagonals, signed zeros, tiny and huge values.
    const float specials[] { 0.0f, -0.0f, 1.0f, -1.0f, 1.0e-30f, -1.0e-30f, 1.0e30f, -1.0e30f,
                             std::numeric_limits<float>::denorm_min(), 3.0f, -7.5f };

    // All 121 pairs, including zero over zero. There the signs decide: the standard function gives
    // pi for (0, -0) and -pi for (-0, -0), and a result of 0 or of the opposite sign would miss
    // the limit by far.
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

    // The loop above covers -100 to 100 radians, about 16 turns each way. These values add both
    // zeros, floats next to pi and pi / 2, and arguments up to 4096.
    for (const auto x : { 0.0f, -0.0f, 3.1415927f, -3.1415927f, 1.5707964f, 1000.0f, -1234.5f, 4096.0f })
        check (x);

    // Far out of range or not a number: finite, so a magnitude times them stays finite.
    for (const auto x : { 1.0e7f, -1.0e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        float sine, cosine;
        fastMath::sincos (x, sine, cosine);
        // The substitute is the sine and cosine of angle 0. Infinity and NaN take it as well,
        // unlike wrapPhase, which passes them on as NaN.
        EXPECT_EQ (sine, 0.0f) << "x " << x;
        EXPECT_EQ (cosine, 1.0f) << "x " << x;
    }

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

    // Real and imaginary parts alternate, so value i belongs to bin i / 2. A small phase error
    // moves a value in proportion to its magnitude, so the tolerance scales with it: magnitude 200
    // allows 8.0e-4. Below magnitude 1 it stays at 4.0e-6.
    for (size_t i = 0; i < interleaved.size(); ++i)
        ASSERT_NEAR (back[i], interleaved[i], 1.0e-6f * std::max (1.0f, magnitudes[i / 2]) * 4.0f);
}

TEST (FastMath, RoundingMatchesTheStandardFunctionsExactly)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> wide (-1.0e7f, 1.0e7f);
    std::uniform_real_distribution<float> narrow (-8.0f, 8.0f);
    // The list aims at the usual traps. 0.49999997 + 0.5 rounds to 1 in float, so adding a half
    // and truncating would give 1 instead of 0. From 8388608 (2^23) upward floats have no fraction
    // left and must come back unchanged.
    std::vector<float> values { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                                8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f, 1.0e30f, -1.0e30f,
                                std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min() };

    for (int i = 0; i < 100000; ++i)
    {
        values.push_back (wide (random));
        values.push_back (narrow (random));
        // Doubling, rounding and halving gives multiples of 0.5: 1.37 becomes 1.5, while 1.1
        // becomes 1.0.
        values.push_back (std::round (narrow (random) * 2.0f) * 0.5f);   // exact halves
    }

    for (const auto x : values)
    {
        ASSERT_EQ (fastMath::truncate (x), std::trunc (x)) << "x " << x;
        ASSERT_EQ (fastMath::roundHalfAway (x), std::round (x)) << "x " << x;

        // Values such as 1.0e30 fit no int, so the integer conversion is compared only where the
        // result can be represented.
        if (std::abs (x) < 1.0e9f)
        {
            ASSERT_EQ (fastMath::roundToInt (x), std::lround (x)) << "x " << x;
        }
    }
}

TEST (FastMath, LogIsWithinTwoTenMillionthsOfTheStandardFunction)
{
    // Every 997th float from the smallest normal to the largest finite: absolute error
    // where |log x| <= 1, relative beyond.
    double largestError = 0.0;

    // Consecutive bit patterns are consecutive positive floats, so this stride takes about 8400
    // samples from each power of two. The loop ends before 0x7f800000, which is infinity.
    for (uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 997u)
    {
        const auto x = fastMath::bitsToFloat (bits);
        const auto reference = std::log (static_cast<double> (x));
        // Near x = 1 the logarithm approaches 0 and a relative error would grow without bound,
        // hence the divisor of at least 1. For a logarithm of 50 the limit allows an error of
        // 1.0e-5.
        const auto error = std::abs (fastMath::log (x) - reference) / std::max (1.0, std::abs (reference));
        largestError = std::max (largestError, error);
        ASSERT_LE (error, 2.0e-7) << "x " << x;
    }

    // Zero and denormals read as the smallest normal float: finite, never -infinity.
    EXPECT_NEAR (fastMath::log (0.0f), std::log (1.17549435e-38), 1.0e-5);
    // The true logarithm of this denormal is about -103.3; the expected value is -87.34, that of
    // the smallest normal float.
    EXPECT_NEAR (fastMath::log (std::numeric_limits<float>::denorm_min()), std::log (1.17549435e-38), 1.0e-5);

    RecordProperty ("largestError", std::to_string (largestError));
}

TEST (FastMath, ExpIsWithinTwoTenMillionthsOfTheStandardFunction)
{
    double largestError = 0.0;

    // Both ends stay within normal floats: exp (-87) is about 1.6e-38 and exp (88) about 1.7e38.
    // The results span so many decades that only a relative error is meaningful.
    for (auto x = -87.0f; x <= 88.0f; x += 1.7e-4f)
    {
        const auto reference = std::exp (static_cast<double> (x));
        const auto error = std::abs (fastMath::exp (x) - reference) / reference;
        largestError = std::max (largestError, error);
        ASSERT_LE (error, 2.0e-7) << "x " << x;
    }

    for (const auto x : { 0.0f, -0.0f, 1.0f, -1.0f, 1.0e-8f, -1.0e-8f, 88.0f, -87.0f })
        EXPECT_LE (std::abs (fastMath::exp (x) - std::exp (static_cast<double> (x))) / std::exp (static_cast<double> (x)), 2.0e-7) << "x " << x;

    // Beyond the range the argument is clamped: finite, normal results, never infinity or 0.
    EXPECT_FLOAT_EQ (fastMath::exp (1000.0f), fastMath::exp (88.0f));
    EXPECT_FLOAT_EQ (fastMath::exp (-1000.0f), fastMath::exp (-87.0f));
    // isnormal rejects denormals as well as zero, infinity and NaN.
    EXPECT_TRUE (std::isnormal (fastMath::exp (-1000.0f)));

    RecordProperty ("largestError", std::to_string (largestError));
}
