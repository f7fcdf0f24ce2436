#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Transparent safety peak limiter: unity gain below the ceiling, output never above it. */
class PeakLimiter
{
public:
    static constexpr float ceilingDb = -0.1f;
    static constexpr float releaseMs = 50.0f;

    void prepare (double sampleRate, int numChannels);

    /** Processes the buffer in place; no latency, never allocates. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;
};
