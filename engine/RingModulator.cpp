#include "RingModulator.h"

#include <cmath>

namespace
{
constexpr size_t oversamplingStages = 1;   // one half-band stage: 2x
constexpr double oversamplingFactor = 2.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
} // namespace

void RingModulator::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    phase = 0.0;
    resetPending = false;
    mix = 0.0f;
    pathMix = 0.0f;
    pathPosition = 0;
    maxBlockSize = std::max (1, maximumBlockSize);
    numPreparedChannels = std::max (1, numChannels);

    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (static_cast<size_t> (numPreparedChannels), oversamplingStages,
                                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                    true, false);
    oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
    oversampler->reset();

    dryBuffer.setSize (numPreparedChannels, maxBlockSize);
    dryBuffer.clear();

    pathCrossfadeSamples = std::max (1, static_cast<int> (std::round (pathCrossfadeSeconds * std::max (0.0, sampleRate))));
}

void RingModulator::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (oversampler == nullptr)
        return;

    if (resetPending)
    {
        // Clearing the filters while their output is still part of the signal would click:
        // a switch-on during the crossfade back to the direct input just carries on.
        if (pathMix <= 0.0f)
        {
            oversampler->reset();
            phase = 0.0;
        }

        resetPending = false;
    }

    const auto numChannels = std::min (buffer.getNumChannels(), numPreparedChannels);
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0)
        return;

    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), static_cast<size_t> (numChannels),
                                        static_cast<size_t> (numSamples));

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (maxBlockSize, numSamples - start);
        processPiece (whole.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length)));
    }

    if (phase > twoPi)
        phase -= std::floor (phase / twoPi) * twoPi;
}

void RingModulator::processPiece (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto target = enabled ? 1.0f : 0.0f;
    const auto pathTarget = enabled ? pathCrossfadeSamples : 0;
    const auto crossfading = pathPosition != pathTarget;

    if (crossfading)
        for (size_t channel = 0; channel < numChannels; ++channel)
            dryBuffer.copyFrom (static_cast<int> (channel), 0, block.getChannelPointer (channel), static_cast<int> (numSamples));

    auto up = oversampler->processSamplesUp (block);
    const auto increment = sampleRate > 0.0 ? static_cast<double> (frequency) * twoPi / (oversamplingFactor * sampleRate) : 0.0;

    for (size_t sample = 0; sample < up.getNumSamples(); ++sample)
    {
        if (target > mix)
            mix = std::min (mix + mixStepPerOversampledSample, target);
        else if (mix > target)
            mix = std::max (mix - mixStepPerOversampledSample, target);

        const auto gain = (static_cast<float> (std::cos (phase)) - 1.0f) * mix + 1.0f;

        for (size_t channel = 0; channel < up.getNumChannels(); ++channel)
            up.getChannelPointer (channel)[sample] *= gain;

        phase += increment;
    }

    oversampler->processSamplesDown (block);

    if (! crossfading)
        return;

    for (size_t sample = 0; sample < numSamples; ++sample)
    {
        pathPosition += pathTarget > pathPosition ? 1 : (pathTarget < pathPosition ? -1 : 0);
        pathMix = static_cast<float> (pathPosition) / static_cast<float> (pathCrossfadeSamples);

        if (pathMix >= 1.0f)
            continue;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto dry = dryBuffer.getSample (static_cast<int> (channel), static_cast<int> (sample));
            auto* out = block.getChannelPointer (channel);
            out[sample] = pathMix > 0.0f ? dry + pathMix * (out[sample] - dry) : dry;
        }
    }
}
