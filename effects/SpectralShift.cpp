#include "SpectralShift.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void SpectralShift::prepare (double, int, int)
{
}

void SpectralShift::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}
