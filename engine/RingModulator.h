#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** Time-domain ring modulator on a 2x oversampler with a click-free fade in and out. */
class RingModulator
{
public:
    /** Message thread (prepare): rebuilds the oversampler for the block size and channel count. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Processes the buffer in place; never allocates. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** True while the modulator is on or still fading out. */
    bool isAudible() const noexcept { return enabled || mix > 0.0f; }

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    float frequency = 440.0f;   // carrier in Hz, written by the parameter feed
    float mix = 0.0f;           // current wet amount 0..1
    double phase = 0.0;         // carrier phase in radians
    double sampleRate = 44100.0;
    bool enabled = false;       // "ringModEnable", written by the parameter feed
    bool resetPending = false;  // clear the oversampler and the phase before the next block
    int maxBlockSize = 0;
};
