#include "SpectralReverb.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void SpectralReverb::prepare (double, int, int)
{
}

void SpectralReverb::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}

void SpectralReverb::clearTails() noexcept
{
    for (auto& state : channels)
    {
        std::fill (state.tailMagnitude.begin(), state.tailMagnitude.end(), 0.0f);
        std::fill (state.preDelayRing.begin(), state.preDelayRing.end(), 0.0f);
    }
}
