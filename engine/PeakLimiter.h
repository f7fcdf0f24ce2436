#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Transparent safety peak limiter with no lookahead and no latency.

    Unity gain (samples pass bit for bit) while the signal stays at or below the
    ceiling. A sample frame whose peak across channels would exceed the ceiling is
    scaled down on that very frame to land exactly on it; the gain reduction then
    decays exponentially back to unity, falling to 1/e of its depth per release time.
    One gain per frame, applied to every channel alike, keeps the stereo image. */
class PeakLimiter
{
public:
    static constexpr float ceilingDb = -0.1f;
    static constexpr double releaseMs = 50.0;

    /** Linear ceiling: no output sample's magnitude exceeds it. */
    static float ceilingGain() noexcept;

    /** Sets the release for the sample rate and clears the gain reduction. Never allocates. */
    void prepare (double newSampleRate) noexcept;

    /** Processes every channel of the buffer in place; no latency, never allocates. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

private:
    float reduction = 0.0f;            // 1 - gain of the last frame; audio thread
    float releaseCoefficient = 0.0f;   // per-sample decay factor of the reduction
};
