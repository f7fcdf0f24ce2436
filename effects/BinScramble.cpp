#include "BinScramble.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void BinScramble::prepare (double, int, int)
{
}

void BinScramble::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (magnitudes, phases, numBins, channel);
}

void BinScramble::setSeed (uint32_t newSeed) noexcept
{
    if (newSeed != seed)
    {
        seed = newSeed;
        dirty = true;
    }
}

void BinScramble::rebuildPermutation (int numBins) noexcept
{
    juce::ignoreUnused (numBins);
    dirty = false;
}
