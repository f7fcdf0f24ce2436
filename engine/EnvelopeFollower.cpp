/*
 * Smooths the absolute level of incoming audio into a control value, with setUp preparing the
 * coefficients, follow carrying the level from block to block and sourceValue scaling it.
 */
#include "EnvelopeFollower.h"

#include <algorithm>
#include <cmath>

void EnvelopeFollower::setUp (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    if (newSampleRate > 0.0)
    {
        const auto sr = static_cast<float> (newSampleRate);
        // Per-sample decay for a time constant: 5 ms at 44100 Hz is 220.5 samples, giving about
        // 0.9955.
        attackCoef = std::exp (-1.0f / (sr * attackMs * 0.001f));
        releaseCoef = std::exp (-1.0f / (sr * releaseMs * 0.001f));
    }

    level.store (0.0f, std::memory_order_relaxed);
}

void EnvelopeFollower::follow (const float* samples, int numSamples) noexcept
{
    auto current = level.load (std::memory_order_relaxed);

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto x = std::abs (samples[sample]);
        const auto c = x > current ? attackCoef : releaseCoef;
        current = (1.0f - c) * x + c * current;
    }

    // The input is scrubbed before it gets here; this keeps a NaN from ever sticking.
    if (! std::isfinite (current))
        current = 0.0f;

    level.store (current, std::memory_order_relaxed);
}

float EnvelopeFollower::sourceValue() const noexcept
{
    // With a gain of 5, any level from 0.2 up already reads as 1.
    return std::min (1.0f, gain * level.load (std::memory_order_relaxed));
}
