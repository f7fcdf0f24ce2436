#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** Time-domain ring modulator on a 2x oversampler with a click-free fade in and out.

    The carrier multiplies the signal at twice the host rate; `mix` fades the
    modulation in and out by 1/128 per oversampled sample. The oversampler's
    half-band IIR filters shift the phase of everything that passes them, so the
    oversampled path is never switched into or out of the signal abruptly: on
    every switch the output crossfades between the direct input and the
    oversampled path (`pathMix`) over `pathCrossfadeSeconds`. */
class RingModulator
{
public:
    /** Length of the crossfade between the direct input and the oversampled path. */
    static constexpr double pathCrossfadeSeconds = 0.005;

    /** Fade step of `mix` per oversampled sample. */
    static constexpr float mixStepPerOversampledSample = 1.0f / 128.0f;

    /** Rebuilds the oversampler for the block size and channel count, silences the
        modulator and clears its phase. Allocates; never runs during process. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Processes the buffer's first channels (as many as prepared) in place. Blocks
        longer than the prepared size are processed in pieces. Audio thread, never allocates. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** "ringModEnable": a switch-on from silence asks for a reset before the next block. */
    void setEnabled (bool on) noexcept
    {
        if (on && ! enabled && mix <= 0.0f)
            resetPending = true;

        enabled = on;
    }

    /** True while the modulator is on, fading out or crossfading back to the direct input. */
    bool isAudible() const noexcept { return enabled || mix > 0.0f || pathMix > 0.0f; }

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    float frequency = 440.0f;   // carrier in Hz, written by the parameter feed
    float mix = 0.0f;           // current modulation depth 0..1
    double phase = 0.0;         // carrier phase in radians, wrapped at the end of every block
    double sampleRate = 44100.0;
    bool enabled = false;       // "ringModEnable", set through setEnabled
    bool resetPending = false;  // clear the oversampler and the phase before the next block
    float pathMix = 0.0f;       // 0 the direct input, 1 the oversampled path: pathPosition / crossfade length
    int maxBlockSize = 0;       // host samples the oversampler was sized for

private:
    void processPiece (juce::dsp::AudioBlock<float> block) noexcept;

    juce::AudioBuffer<float> dryBuffer;   // the direct input of one piece, kept while crossfading
    int pathPosition = 0;                 // host samples into the crossfade, 0..pathCrossfadeSamples
    int pathCrossfadeSamples = 1;
    int numPreparedChannels = 0;
};
