#pragma once

#include "DelayedControl.h"
#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** Time-domain ring modulator on a 2x oversampler, sample-aligned and click-free.

    The carrier multiplies the signal at twice the host rate; `mix` fades the
    modulation in and out by 1/128 per oversampled sample, along a raised cosine so that
    neither end of the fade ticks. The oversampling filters
    are linear-phase half-band FIRs: across the audible band they delay everything by
    exactly `getLatencySamples()`. The direct signal is delayed by as much, so on or
    off the output is the input `getLatencySamples()` samples late (the plug-in asks
    the frame engine for its output that much earlier, keeping its own latency one
    frame), and the two paths null against each other. Each switch crossfades between
    the aligned paths over `pathCrossfadeSeconds`. A switch-on from silence clears the
    filters and runs the last input through them, so they carry on as if they had
    never stopped, and starts the carrier at phase 0.

    `frequency` and `setEnabled` are the settings for the audio entering the plug-in;
    `process` applies them to that audio when it arrives, `controlDelaySamples` later. */
class RingModulator
{
public:
    /** Length of the crossfade between the direct input and the oversampled path. */
    static constexpr double pathCrossfadeSeconds = 0.005;

    /** Fade step of `mix` per oversampled sample. */
    static constexpr float mixStepPerOversampledSample = 1.0f / 128.0f;

    /** Longest delay of the settings that `process` accepts, in samples: one frame of the largest size. */
    static constexpr int maxControlDelaySamples = 4096;

    /** Rebuilds the oversampler for the block size and channel count, silences the
        modulator and clears its phase. Allocates; never runs during process. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** How late the output is, in samples, on or off; 0 before the first prepare. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** Processes the buffer's first channels (as many as prepared) in place, delaying them
        by getLatencySamples(); audio that left the frame engine controlDelaySamples (at most
        maxControlDelaySamples) after the input the settings were written for. Blocks longer
        than the prepared size are processed in slices. Audio thread, never allocates. */
    void process (juce::AudioBuffer<float>& buffer, int controlDelaySamples = 0) noexcept;

    /** "ringModEnable" for the audio entering now. */
    void setEnabled (bool on) noexcept { enabled = on; }

    /** True while the oversampled path is part of the output: on, fading out or crossfading back. */
    bool isAudible() const noexcept { return appliedOn || mix > 0.0f || pathMix > 0.0f; }

    std::unique_ptr<HalfBandOversampler> oversampler;
    float frequency = 440.0f;   // carrier in Hz for the audio entering now, written by the parameter feed
    bool enabled = false;       // "ringModEnable" for the audio entering now, through setEnabled
    float mix = 0.0f;           // progress of the modulation fade 0..1 (the depth follows it along a raised cosine)
    double phase = 0.0;         // carrier phase in radians, wrapped at the end of every run
    double sampleRate = 44100.0;
    float pathMix = 0.0f;       // progress from the direct input (0) to the oversampled path (1), along a raised cosine
    int maxBlockSize = 0;       // host samples the oversampler was sized for

private:
    void applySettings (bool on, float frequencyHz) noexcept;
    void startFromSilence (int numChannels) noexcept;
    void processRun (juce::dsp::AudioBlock<float> block) noexcept;

    int latencySamples = 0;
    bool appliedOn = false;           // the switch as it applies to the audio being processed
    float appliedFrequency = 440.0f;  // the carrier (Hz) for the audio being processed
    bool restartPending = false;      // switched on from silence: restart the filters before the next run

    DelayedControl frequencyControl;
    DelayedControl enableControl;     // 1 on, 0 off

    juce::AudioBuffer<float> history;     // the input, a power-of-two ring per channel: the direct path and the priming
    int historyMask = 0;
    int historyWrite = 0;
    int primeSamples = 0;                 // input run through the filters on a restart: more than their memory
    juce::AudioBuffer<float> directBuffer;   // the direct path of one run
    juce::AudioBuffer<float> primeBuffer;    // the recent input while priming the filters
    int pathPosition = 0;                 // host samples into the crossfade, 0..pathCrossfadeSamples
    int pathCrossfadeSamples = 1;
    int numPreparedChannels = 0;
};
