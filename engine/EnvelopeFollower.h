#pragma once

#include <atomic>

/** Follows the absolute level of the main input's first channel with attack and release. */
class EnvelopeFollower
{
public:
    /** Sets the sample rate and the coefficients (left as they were when sampleRate <= 0); level returns to 0. */
    void setUp (double newSampleRate) noexcept;

    /** Follows one block of samples. */
    void follow (const float* samples, int numSamples) noexcept;

    /** The source value: min(1, gain x level), 0..1. */
    float sourceValue() const noexcept;

    std::atomic<float> level { 0.0f };   // audio thread writes once per block, editor reads (relaxed)
    float attackMs = 5.0f;
    float releaseMs = 50.0f;
    float gain = 5.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    double sampleRate = 44100.0;
};
