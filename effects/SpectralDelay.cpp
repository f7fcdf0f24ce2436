#include "SpectralDelay.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void SpectralDelay::prepare (double, int, int)
{
}

void SpectralDelay::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}

void SpectralDelay::clearRings() noexcept
{
    for (auto& state : channels)
    {
        std::fill (state.ringReal.begin(), state.ringReal.end(), 0.0f);
        std::fill (state.ringImag.begin(), state.ringImag.end(), 0.0f);
        state.smoothedDelay = -1.0f;
    }
}
