#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/** Branch-free single-precision functions that the compiler vectorises with plain SSE2,
    for the per-bin work that runs on every frame: rounding, atan2, sine and cosine, the
    natural logarithm and exponential. Each stays within a proven bound of the standard
    library's float function over the range the frame engine and the effects use (the
    bounds are checked by the tests, see each function).

    Nothing here calls the C library: a call (floorf, nearbyintf, roundf) inside a loop
    stops the loop from being vectorised on the baseline x86-64 target. Selections are
    ternaries on values computed unconditionally, and no division has a denominator that
    can be zero, so the compiler turns them into blends (the build tells it that
    floating-point operations never trap; without that it keeps branches, which is
    slower but gives the same results). In a loop, values a selection picks from are
    best loaded into locals first: a load that only one arm reads keeps the loop scalar.

    The polynomials are the classic minimax fits on reduced ranges (Cody and Waite
    argument reduction; octant-reduced arctangent; Cephes-style logarithm and exponential).
*/
namespace fastMath
{
constexpr float pi = 3.14159265358979f;
constexpr float halfPi = 1.57079632679490f;
constexpr float quarterPi = 0.78539816339745f;
constexpr float tanPiOverEight = 0.41421356237310f;

/** From 2^23 on every float is an integer. */
constexpr float exactIntegerLimit = 8388608.0f;

/** Adding and subtracting 1.5 x 2^23 rounds a float below 2^22 to the nearest integer (ties to even). */
constexpr float roundingShifter = 12582912.0f;

inline float bitsToFloat (uint32_t bits) noexcept
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

inline uint32_t floatToBits (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** `a` where `choose` holds, else `b`, made of their bits. In a loop that keeps an array's
    old value where a test fails (x[i] = test ? y : x[i]) the compiler turns a plain ternary
    into a conditional store, and the loop stays scalar; this never does. */
inline float select (bool choose, float a, float b) noexcept
{
    const auto mask = 0u - static_cast<uint32_t> (choose);
    return bitsToFloat ((floatToBits (a) & mask) | (floatToBits (b) & ~mask));
}

/** Exactly std::trunc, except that -0 may come back as +0: |x| < 2^23 through an integer,
    other values (already whole, or NaN) come back unchanged. */
inline float truncate (float x) noexcept
{
    const auto small = std::abs (x) < exactIntegerLimit;
    const auto truncated = static_cast<float> (static_cast<int32_t> (small ? x : 0.0f));
    return small ? truncated : x;
}

/** Exactly std::round (halves away from zero), except that a result of -0 may come back as +0. */
inline float roundHalfAway (float x) noexcept
{
    const auto truncated = truncate (x);
    const auto fraction = x - truncated;   // exact: both lie in the same binade or truncated is 0
    return std::abs (fraction) >= 0.5f ? truncated + std::copysign (1.0f, x) : truncated;
}

/** std::lround for |x| < 2^31 (halves away from zero). */
inline int roundToInt (float x) noexcept
{
    return static_cast<int> (roundHalfAway (x));
}

/** atan2 (y, x) with the standard conventions for signed zeros: result in [-pi, pi].
    Within 1e-6 radians of std::atan2 for finite arguments. */
inline float atan2 (float y, float x) noexcept
{
    const auto ax = std::abs (x);
    const auto ay = std::abs (y);
    const auto larger = ax > ay ? ax : ay;
    const auto smaller = ax > ay ? ay : ax;

    // The angle of the smaller over the larger side, in [0, pi/4]. Both divisions run
    // unconditionally on denominators that are never zero (0 / 1 when both sides are 0).
    const auto ratio = smaller / (larger > 0.0f ? larger : 1.0f);
    const auto shifted = (ratio - 1.0f) / (ratio + 1.0f);
    const auto reduced = ratio > tanPiOverEight;
    const auto offset = reduced ? quarterPi : 0.0f;
    const auto a = reduced ? shifted : ratio;

    const auto z = a * a;
    auto angle = offset + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z
                            - 3.33329491539e-1f) * z * a + a);

    angle = ay > ax ? halfPi - angle : angle;
    angle = std::copysign (1.0f, x) < 0.0f ? pi - angle : angle;
    return std::copysign (angle, y);
}

/** Sine and cosine of x together, each within 1e-6 of std::sin and std::cos for
    |x| up to a few thousand radians (the effects' phases stay far below that). Beyond
    about 6e6 radians, and for NaN or infinity, the result is sine 0 and cosine 1: always
    finite, so a stray phase can never turn a finite magnitude into NaN. */
inline void sincos (float x, float& sine, float& cosine) noexcept
{
    // x = t + q pi/2 with |t| <= pi/4; pi/2 split into three parts keeps t exact.
    const auto scaled = x * 0.63661977236758f;
    const auto reducible = std::abs (scaled) < 4194304.0f;
    const auto q = reducible ? (scaled + roundingShifter) - roundingShifter : 0.0f;
    const auto reduced = ((x - q * 1.5703125f) - q * 4.837512969970703125e-4f) - q * 7.54978995489188e-8f;
    const auto t = reducible ? reduced : 0.0f;
    const auto t2 = t * t;

    const auto s = ((-1.9515295891e-4f * t2 + 8.3321608736e-3f) * t2 - 1.6666654611e-1f) * t2 * t + t;
    const auto c = ((2.443315711809948e-5f * t2 - 1.388731625493765e-3f) * t2 + 4.166664568298827e-2f) * t2 * t2
                   - 0.5f * t2 + 1.0f;

    const auto quadrant = static_cast<int32_t> (q);
    const auto odd = (quadrant & 1) != 0;
    const auto flip = (quadrant & 2) != 0;

    const auto sineBase = odd ? c : s;
    const auto cosineBase = odd ? -s : c;
    sine = flip ? -sineBase : sineBase;
    cosine = flip ? -cosineBase : cosineBase;
}

/** Natural logarithm of a positive x, within 2e-7 of std::log (absolute where |log x| <= 1,
    relative beyond). Inputs below the smallest normal float are read as that float, so
    0 and denormals give about -87.3 instead of -infinity; infinity and NaN are not handled.
    The mantissa's move into [sqrt(1/2), sqrt(2)) is integer arithmetic on its bits (doubling
    a float in [0.5, 1) adds 1 to its exponent field), not a selection between two floats,
    which the compiler would turn into two evaluations of the polynomial and a blend. */
inline float log (float x) noexcept
{
    constexpr float smallestNormal = 1.17549435e-38f;
    constexpr uint32_t mantissaBits = 0x007fffffu;
    constexpr uint32_t sqrtHalfMantissaBits = 0x003504f3u;   // sqrt(1/2) is 0x3f3504f3
    constexpr uint32_t halfExponentBits = 0x3f000000u;        // 0.5 with the mantissa cleared
    constexpr int mantissaWidth = 23;
    constexpr int32_t exponentBias = 126;
    constexpr float ln2High = 0.693359375f;
    constexpr float ln2Low = -2.12194440e-4f;

    // x = m 2^e with m in [sqrt(1/2), sqrt(2)), then m less 1.
    const auto bits = floatToBits (x > smallestNormal ? x : smallestNormal);
    const auto fraction = bits & mantissaBits;
    const auto low = static_cast<uint32_t> (fraction < sqrtHalfMantissaBits);
    const auto exponent = static_cast<float> (static_cast<int32_t> ((bits >> mantissaWidth) - low) - exponentBias);
    const auto m = bitsToFloat (fraction | (halfExponentBits + (low << mantissaWidth))) - 1.0f;

    const auto z = m * m;
    auto y = ((((((((7.0376836292e-2f * m - 1.1514610310e-1f) * m + 1.1676998740e-1f) * m - 1.2420140846e-1f) * m
                  + 1.4249322787e-1f) * m - 1.6668057665e-1f) * m + 2.0000714765e-1f) * m - 2.4999993993e-1f) * m
             + 3.3333331174e-1f) * m * z;
    y += exponent * ln2Low;
    y -= 0.5f * z;
    return (m + y) + exponent * ln2High;
}

/** e^x for x in [-87, 88], within 2e-7 relative of std::exp; outside that range x is
    clamped to it (so the result stays a finite, normal float). NaN is not handled. */
inline float exp (float x) noexcept
{
    constexpr float lowest = -87.0f;
    constexpr float highest = 88.0f;
    constexpr float log2e = 1.44269504088896341f;
    constexpr float ln2High = 0.693359375f;
    constexpr float ln2Low = -2.12194440e-4f;

    const auto clamped = x < lowest ? lowest : (x > highest ? highest : x);
    const auto n = (clamped * log2e + roundingShifter) - roundingShifter;
    const auto r = (clamped - n * ln2High) - n * ln2Low;
    const auto r2 = r * r;

    const auto p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r
                     + 1.6666665459e-1f) * r + 5.0000001201e-1f) * r2 + r + 1.0f;

    // 2^n built from its exponent bits; n lies in [-126, 127] for the clamped range.
    const auto scale = bitsToFloat (static_cast<uint32_t> (static_cast<int32_t> (n) + 127) << 23);
    return p * scale;
}

/** Magnitudes of `numBins` interleaved complex values (real, imaginary). */
inline void magnitudesOf (const float* interleaved, float* magnitudes, int numBins) noexcept
{
    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto re = interleaved[2 * bin];
        const auto im = interleaved[2 * bin + 1];
        magnitudes[bin] = std::sqrt (re * re + im * im);
    }
}

/** Magnitudes and phases of interleaved complex values (real, imaginary). */
inline void toPolar (const float* interleaved, float* magnitudes, float* phases, int numBins) noexcept
{
    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto re = interleaved[2 * bin];
        const auto im = interleaved[2 * bin + 1];
        magnitudes[bin] = std::sqrt (re * re + im * im);
        phases[bin] = atan2 (im, re);
    }
}

/** Interleaved complex values (real, imaginary) from magnitudes and phases. */
inline void fromPolar (const float* magnitudes, const float* phases, float* interleaved, int numBins) noexcept
{
    for (int bin = 0; bin < numBins; ++bin)
    {
        float sine, cosine;
        sincos (phases[bin], sine, cosine);
        interleaved[2 * bin] = magnitudes[bin] * cosine;
        interleaved[2 * bin + 1] = magnitudes[bin] * sine;
    }
}
} // namespace fastMath
