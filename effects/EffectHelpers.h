#pragma once

#include <cmath>
#include <cstdint>

/** Frame geometry and the small numerical helpers that the effects share. */
namespace effectHelpers
{
constexpr int minFftSize = 1024;
constexpr int maxFftSize = 4096;
constexpr int maxBins = maxFftSize / 2 + 1;   // 2049
constexpr int maxChannels = 2;                // effects keep state for channels 0 and 1

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

/** Hop of a 2048-sample frame at 44100 Hz; per-hop time constants are given for it. */
constexpr float referenceHopSeconds = 0.011609977f;

/** Values whose magnitude falls below this are stored as exactly zero. */
constexpr float tinyValue = 1.0e-18f;

/** Wraps x into [-pi, pi); exactly pi maps to -pi. */
inline float wrapPhase (float x) noexcept
{
    auto t = std::fmod (x + pi, twoPi);

    if (t < 0.0f)
        t += twoPi;

    return t - pi;
}

/** Marsaglia's 32-bit xorshift (13, 17, 5); advances the state and returns it. */
inline uint32_t xorshift32 (uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

/** Uniform in [0, 1): x * 2^-32 in single precision. */
inline float uniformFromFullWord (uint32_t x) noexcept
{
    return static_cast<float> (x) * 2.3283064e-10f;
}

/** Uniform in [0, 1): the top 24 bits of x * 2^-24 (exactly representable). */
inline float uniformFromTopBits (uint32_t x) noexcept
{
    return static_cast<float> (x >> 8) * 5.9604645e-08f;
}

/** Recursive state whose magnitude falls below 1e-18 is stored as 0. */
inline float flushTiny (float x) noexcept
{
    return std::abs (x) < tinyValue ? 0.0f : x;
}

/** Hop of the frame in seconds divided by the reference hop; a per-reference-hop coefficient c becomes c^hopRatio. */
inline float hopRatio (double sampleRate, int fftSize) noexcept
{
    const auto hopSamples = static_cast<float> (fftSize / 4);
    return (hopSamples / static_cast<float> (sampleRate)) / referenceHopSeconds;
}

/** A per-reference-hop coefficient rescaled to the actual hop; 0 when the coefficient is 0 or below. */
inline float rescaleCoefficient (float perReferenceHop, float ratio) noexcept
{
    return perReferenceHop > 0.0f ? std::pow (perReferenceHop, ratio) : 0.0f;
}

/** Guards a channel index: effects keep state for channels 0 and 1 only. */
inline bool isEffectChannel (int channel) noexcept
{
    return channel >= 0 && channel < maxChannels;
}
} // namespace effectHelpers
