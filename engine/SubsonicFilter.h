#pragma once

#include <array>
#include <vector>

/** A sub-sonic high-pass for the plug-in's output while a downward pitch move is on.

    A downward move carries the low ends of short bursts (a kick's attack, a piano's hammer,
    a bass note's start) into the sub-sonic range, and a frame is far too short to hold a
    20 Hz filter itself. What the listener cannot hear there still eats headroom and moves
    speaker cones, so the frame engine high-passes its whole output, dry and processed alike
    (the two keep their phase relation, so mixing them cancels nothing): a fourth-order
    Butterworth at 20 Hz, 0.02 dB down at 40 Hz, 24 dB down at 10 Hz, two biquads in double
    precision (the poles lie very close to 1 at these rates). Like any such filter it turns
    the phase of the lowest notes (76 degrees at 41 Hz, 43 at 70 Hz, 15 at 200 Hz); a steeper
    one would turn them further.

    The frame engine fades it in and out (`gains`), so the output is bit-transparent when it
    is off. Audio thread; allocates in `prepare` only. */
class SubsonicFilter
{
public:
    static constexpr double cutoffHz = 20.0;
    static constexpr int numSections = 2;   // biquads: a fourth-order filter

    /** Designs the sections for the rate and clears every channel's state. */
    void prepare (double sampleRate, int numChannels);

    /** Clears every channel's state (the filter restarts from silence). */
    void reset() noexcept;

    /** audio[i] += gains[i] x (highpass (audio)[i] - audio[i]) for one channel, in place. */
    void process (int channel, float* audio, const float* gains, int numSamples) noexcept;

private:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct State
    {
        std::array<double, numSections> s1 {};   // transposed direct form II: each section's two states
        std::array<double, numSections> s2 {};
    };

    std::array<Section, numSections> sections;
    std::vector<State> states;
};
