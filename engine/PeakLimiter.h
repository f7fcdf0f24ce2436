#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

/** Transparent safety peak limiter with no lookahead and no latency.

    Unity gain (samples pass bit for bit) while the signal stays at or below the
    ceiling. A sample frame whose peak across channels would exceed the ceiling is
    scaled down on that very frame to land exactly on it. The gain then holds the
    deepest reduction of the last `holdMs`, a period of the lowest frequency the output
    keeps (the sub-sonic filter's 20 Hz, where a downward shift puts a whole kick drum),
    so a sustained overload is turned down as a whole: the gain never moves within a
    cycle, where it would modulate the sound and leave products below 10 Hz. Once the
    hold has passed, the reduction decays exponentially back, falling to 1/e of its depth
    per release time. One gain per frame, applied to every channel alike, keeps the
    stereo image. */
class PeakLimiter
{
public:
    static constexpr float ceilingDb = -0.1f;
    static constexpr double releaseMs = 50.0;
    static constexpr double holdMs = 50.0;   // one period of 20 Hz

    /** Linear ceiling: no output sample's magnitude exceeds it. */
    static float ceilingGain() noexcept;

    /** Sets hold and release for the sample rate and clears the gain reduction; allocates the hold window. */
    void prepare (double newSampleRate);

    /** Processes every channel of the buffer in place; no latency, never allocates. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

private:
    /** A gain some frame needed, with the frame's position. */
    struct NeededGain
    {
        int64_t sample;
        double gain;
    };

    double heldGain() const noexcept;

    // The running minimum of the needed gains over the hold window: a ring used as a
    // double-ended queue whose gains rise from front to back, so the front is the minimum.
    std::vector<NeededGain> window;    // holdSamples + 1 entries, sized in prepare
    int windowFront = 0;
    int windowCount = 0;
    int holdSamples = 1;
    int64_t sampleCount = 0;           // frames processed since prepare

    double gain = 1.0;                 // gain of the last frame; audio thread
    double releaseCoefficient = 0.0;   // per-sample decay factor of the reduction
};
