#include "CrossSynthesis.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void CrossSynthesis::prepare (double, int, int)
{
}

void CrossSynthesis::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}

void CrossSynthesis::setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept
{
    sidechainMagnitudes = magnitudes;
    sidechainPhases = phases;
    sidechainBins = numBins;
}

bool CrossSynthesis::needsSidechainPhase() const noexcept
{
    return mode == 1;
}
