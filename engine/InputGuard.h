#pragma once

#include <algorithm>
#include <cmath>

namespace inputGuard
{
/** Largest input sample the engine accepts (+100 dBFS). Anything beyond is clipped so
    that no transform, sum of squares or recursive effect state can overflow. */
constexpr float maxInputMagnitude = 1.0e5f;

/** Replaces NaN and infinite samples by 0 and clips finite ones to +-maxInputMagnitude.
    Ordinary audio passes bit for bit. */
inline void scrub (float* samples, int numSamples) noexcept
{
    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto x = samples[sample];

        if (! std::isfinite (x))
            samples[sample] = 0.0f;
        else if (std::abs (x) > maxInputMagnitude)
            samples[sample] = std::clamp (x, -maxInputMagnitude, maxInputMagnitude);
    }
}
} // namespace inputGuard
