#include "RingModulator.h"

void RingModulator::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    phase = 0.0;
    resetPending = false;
    mix = 0.0f;
    maxBlockSize = std::max (1, maximumBlockSize);
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) std::max (1, numChannels), 1,
                                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                    true, false);
    oversampler->initProcessing ((size_t) maxBlockSize);
    oversampler->reset();
}

void RingModulator::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);
}
