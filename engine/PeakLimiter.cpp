#include "PeakLimiter.h"

#include <cmath>

namespace
{
// Below this the gain 1 - r rounds every float sample back to itself: the reduction is over.
constexpr float negligibleReduction = 1.0e-8f;
} // namespace

namespace
{
// Worked out once at load time: a function-local static would be guarded on every call.
const float ceilingGainValue = juce::Decibels::decibelsToGain (PeakLimiter::ceilingDb);
} // namespace

float PeakLimiter::ceilingGain() noexcept
{
    return ceilingGainValue;
}

void PeakLimiter::prepare (double newSampleRate) noexcept
{
    reduction = 0.0f;
    const auto releaseSamples = releaseMs * 0.001 * newSampleRate;
    releaseCoefficient = releaseSamples > 0.0 ? static_cast<float> (std::exp (-1.0 / releaseSamples)) : 0.0f;
}

void PeakLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    const auto ceiling = ceilingGain();

    // The common case: nothing to release and nothing over the ceiling.
    if (reduction == 0.0f && buffer.getMagnitude (0, numSamples) <= ceiling)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int sample = 0; sample < numSamples; ++sample)
    {
        // A NaN sample never raises the peak (std::max keeps its first argument), so it cannot poison the state.
        auto framePeak = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
            framePeak = std::max (framePeak, std::abs (channels[channel][sample]));

        reduction *= releaseCoefficient;

        if (reduction < negligibleReduction)
            reduction = 0.0f;

        auto gain = 1.0 - static_cast<double> (reduction);

        if (framePeak > ceiling)
        {
            // In double precision |x| * ceiling / peak cannot round above the ceiling.
            const auto needed = static_cast<double> (ceiling) / static_cast<double> (framePeak);

            if (needed < gain)
            {
                gain = needed;
                reduction = static_cast<float> (1.0 - needed);
            }
        }

        if (gain != 1.0)
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][sample] = static_cast<float> (static_cast<double> (channels[channel][sample]) * gain);
    }
}
