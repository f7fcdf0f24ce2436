#pragma once

#include <cmath>

/** Branch-free single-precision atan2, sine and cosine that the compiler can vectorise,
    for the per-bin polar conversions that run on every frame. Within 1e-6 (absolute,
    radians or unit amplitude) of the standard library's float functions; the bound is
    checked by the tests over the range the frame engine and the effects use.

    The polynomials are the classic minimax fits on reduced ranges (Cody and Waite
    argument reduction; octant-reduced arctangent).
*/
namespace fastMath
{
constexpr float pi = 3.14159265358979f;
constexpr float halfPi = 1.57079632679490f;
constexpr float quarterPi = 0.78539816339745f;
constexpr float tanPiOverEight = 0.41421356237310f;

/** atan2 (y, x) with the standard conventions for signed zeros: result in [-pi, pi]. */
inline float atan2 (float y, float x) noexcept
{
    const auto ax = std::abs (x);
    const auto ay = std::abs (y);
    const auto larger = ax > ay ? ax : ay;
    const auto smaller = ax > ay ? ay : ax;

    // The angle of the smaller over the larger side, in [0, pi/4].
    auto a = larger > 0.0f ? smaller / larger : 0.0f;
    const auto reduced = a > tanPiOverEight;
    const auto offset = reduced ? quarterPi : 0.0f;
    a = reduced ? (a - 1.0f) / (a + 1.0f) : a;

    const auto z = a * a;
    auto angle = offset + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z
                            - 3.33329491539e-1f) * z * a + a);

    angle = ay > ax ? halfPi - angle : angle;
    angle = std::copysign (1.0f, x) < 0.0f ? pi - angle : angle;
    return std::copysign (angle, y);
}

/** Sine and cosine of x together. Accurate for |x| up to a few thousand radians. */
inline void sincos (float x, float& sine, float& cosine) noexcept
{
    // x = t + q pi/2 with |t| <= pi/4; pi/2 split into three parts keeps t exact.
    const auto q = std::nearbyint (x * 0.63661977236758f);
    const auto t = ((x - q * 1.5703125f) - q * 4.837512969970703125e-4f) - q * 7.54978995489188e-8f;
    const auto t2 = t * t;

    const auto s = ((-1.9515295891e-4f * t2 + 8.3321608736e-3f) * t2 - 1.6666654611e-1f) * t2 * t + t;
    const auto c = ((2.443315711809948e-5f * t2 - 1.388731625493765e-3f) * t2 + 4.166664568298827e-2f) * t2 * t2
                   - 0.5f * t2 + 1.0f;

    const auto quadrant = static_cast<int> (q);
    const auto odd = (quadrant & 1) != 0;
    const auto flip = (quadrant & 2) != 0;

    const auto sineBase = odd ? c : s;
    const auto cosineBase = odd ? -s : c;
    sine = flip ? -sineBase : sineBase;
    cosine = flip ? -cosineBase : cosineBase;
}

/** Magnitudes and phases of `numBins` interleaved complex values (real, imaginary). */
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
