#include "PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this the gain 1 - r rounds every float sample back to itself: the reduction is over.
constexpr double negligibleReduction = 1.0e-8;

// Worked out once at load time: a function-local static would be guarded on every call.
const float ceilingGainValue = juce::Decibels::decibelsToGain (PeakLimiter::ceilingDb);
} // namespace

float PeakLimiter::ceilingGain() noexcept
{
    return ceilingGainValue;
}

void PeakLimiter::prepare (double newSampleRate)
{
    gain = 1.0;
    sampleCount = 0;
    windowFront = 0;
    windowCount = 0;
    holdSamples = std::max (1, static_cast<int> (std::lround (holdMs * 0.001 * newSampleRate)));
    window.assign ((size_t) holdSamples + 1, NeededGain { 0, 1.0 });

    const auto releaseSamples = releaseMs * 0.001 * newSampleRate;
    releaseCoefficient = releaseSamples > 0.0 ? std::exp (-1.0 / releaseSamples) : 0.0;
}

double PeakLimiter::heldGain() const noexcept
{
    return windowCount > 0 ? window[(size_t) windowFront].gain : 1.0;
}

void PeakLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0 || window.empty())
        return;

    const auto ceiling = ceilingGain();
    const auto windowSize = static_cast<int> (window.size());

    // The common case: nothing held, nothing to release and nothing over the ceiling.
    if (windowCount == 0 && gain == 1.0 && buffer.getMagnitude (0, numSamples) <= ceiling)
    {
        sampleCount += numSamples;
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int sample = 0; sample < numSamples; ++sample, ++sampleCount)
    {
        // A NaN sample never raises the peak (std::max keeps its first argument), so it cannot poison the state.
        auto framePeak = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
            framePeak = std::max (framePeak, std::abs (channels[channel][sample]));

        // Needs older than the hold window no longer count.
        while (windowCount > 0 && window[(size_t) windowFront].sample <= sampleCount - holdSamples)
        {
            windowFront = (windowFront + 1) % windowSize;
            --windowCount;
        }

        if (framePeak > ceiling)
        {
            // In double precision |x| * ceiling / peak cannot round above the ceiling.
            const auto needed = static_cast<double> (ceiling) / static_cast<double> (framePeak);

            // A deeper need hides every shallower one before it for the rest of their hold.
            while (windowCount > 0 && window[(size_t) ((windowFront + windowCount - 1) % windowSize)].gain >= needed)
                --windowCount;

            jassert (windowCount < windowSize);
            window[(size_t) ((windowFront + windowCount) % windowSize)] = { sampleCount, needed };
            ++windowCount;
        }

        // The held gain never exceeds this frame's need, and the gain never exceeds the
        // held one: it drops to it at once and rises to it along the release.
        const auto held = heldGain();

        if (held <= gain)
            gain = held;
        else
            gain = held - (held - gain) * releaseCoefficient;

        if (held == 1.0 && 1.0 - gain < negligibleReduction)
            gain = 1.0;

        if (gain != 1.0)
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][sample] = static_cast<float> (static_cast<double> (channels[channel][sample]) * gain);
    }
}
