#include "SpectralMorph.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void SpectralMorph::prepare (double, int, int)
{
}

void SpectralMorph::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}

void SpectralMorph::setEnabled (bool shouldBeEnabled) noexcept
{
    if (shouldBeEnabled && ! enabled)
        for (auto& state : channels)
            state.captured = false;

    enabled = shouldBeEnabled;
}
