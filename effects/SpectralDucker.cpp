#include "SpectralDucker.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void SpectralDucker::prepare (double, int, int)
{
}

void SpectralDucker::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}

void SpectralDucker::setSidechain (const float* magnitudes, const float*, int numBins) noexcept
{
    sidechainMagnitudes = magnitudes;
    sidechainBins = numBins;
}

void SpectralDucker::setRelease (float releaseSeconds) noexcept
{
    const auto hopSeconds = static_cast<float> (fftSize) * 0.25f / sampleRate;
    releaseCoefficient = std::exp (-hopSeconds / std::max (releaseSeconds, 0.01f));
}
