#pragma once

#include <array>
#include <vector>

/** A sub-sonic high-pass for the plug-in's output while a downward pitch move is on.

    A downward move carries the low ends of short bursts (a kick's attack, a piano's hammer,
    a bass note's start) into the sub-sonic range, and a frame is far too short to hold a
    20 Hz filter itself. What the listener cannot hear there still eats headroom and moves
    speaker cones, so the frame engine high-passes its mixed output: a fourth-order
    Butterworth at 20 Hz, 0.02 dB down at 40 Hz, 24 dB down at 10 Hz. Like any such filter
    it turns the phase of the lowest notes (108 degrees at 30 Hz, 78 at 40 Hz, 51 at 60 Hz).

    It is two trapezoidal state-variable sections in double precision, whose cutoff can move
    from sample to sample without upsetting their state; at cutoff 0 with a cleared state
    such a section passes its input exactly. The filter never crossfades its output against
    its input: their phases differ at the lowest notes, so the sum would dip there (9 dB at
    25 Hz halfway through). It engages by raising its cutoff from 0 to 20 Hz and releases by
    lowering it to `releaseCutoffHz`, where output and input differ by a few degrees of
    phase and a fade between them cannot dip, then fading out. The glide takes
    `glideSeconds`: the phase a note is turned by has to turn while the note sounds, and a
    faster glide shakes the level of the lowest notes (a tenth of a second moves a 30 Hz
    tone by 1.5 dB, half a second by under 0.5 dB).

    Each run (a stretch of samples) is planned once for every channel from the strength the
    caller wants at each sample (0 off, 1 the full cutoff; in between a lower cutoff), then
    filtered channel by channel. Off, it leaves the audio untouched. Audio thread; allocates
    in `prepare` only. */
class SubsonicFilter
{
public:
    static constexpr double cutoffHz = 20.0;
    static constexpr double releaseCutoffHz = 1.0;
    static constexpr double glideSeconds = 0.5;   // the cutoff's glide over its whole range
    static constexpr double fadeSeconds = 0.05;    // the fade out once the cutoff is down
    static constexpr int numSections = 2;          // a fourth-order filter

    /** Sizes the run plans for runs of up to maxRunSamples and switches the filter off. */
    void prepare (double sampleRate, int numChannels, int maxRunSamples);

    /** Switches the filter off and clears every channel's state. */
    void reset() noexcept;

    /** True while the filter acts on the audio (engaged, gliding or fading out). */
    bool isActive() const noexcept { return active; }

    /** A start from rest in the next run goes straight to its strength instead of gliding
        there: for a start while the audio has held only silence, with nothing to glide over. */
    void startAtStrengthNextTime() noexcept { startAtStrength = true; }

    /** Plans a run of numSamples (at most the prepared size): targetStrengths[i] is the
        strength wanted at sample i, 0..1, the cutoff as a share of cutoffHz, which the
        filter glides toward; at 0 it releases. False when the filter is off throughout,
        the audio to be left as it is. */
    bool planRun (const float* targetStrengths, int numSamples) noexcept;

    /** Filters one channel's run, as the last `planRun` planned it, in place. */
    void process (int channel, float* audio, int numSamples) noexcept;

private:
    struct State
    {
        std::array<double, numSections> s1 {};   // each section's two integrator states
        std::array<double, numSections> s2 {};
    };

    /** Works out the section coefficients for a strength into the plan at `sample`. */
    void tune (int sample, float strength) noexcept;

    /** A run fully on at one strength, tuned at sample 0 of the plan. */
    void processSteady (State& state, float* audio, int numSamples) const noexcept;

    std::vector<State> states;

    // The plan of the current run, per sample: the integrators' gain, each section's
    // normalising factor, and how much of the filtered signal is heard.
    std::vector<double> integratorGains;
    std::array<std::vector<double>, numSections> normalisers;
    std::vector<float> weights;
    float weightBeforeRun = 0.0f;    // `weight` as the planned run began
    bool steadyRun = false;          // the planned run is fully on at one strength throughout

    double sampleRate = 44100.0;
    float strength = 0.0f;           // where the glide has got to
    float weight = 0.0f;             // share of the filtered signal in the output
    float strengthStep = 1.0f;       // per sample
    float weightStep = 1.0f;         // per sample
    float releaseStrength = 0.0f;    // releaseCutoffHz as a strength
    float tunedStrength = -1.0f;     // the strength the cached coefficients below are for
    double tunedGain = 0.0;
    std::array<double, numSections> tunedNormalisers {};
    bool active = false;
    bool startAtStrength = false;
};
