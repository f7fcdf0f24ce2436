#include "PeakLimiter.h"

void PeakLimiter::prepare (double sampleRate, int numChannels)
{
    juce::ignoreUnused (sampleRate, numChannels);
}

void PeakLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);
}
