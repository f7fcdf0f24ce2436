#include "CrossSynthesis.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

void CrossSynthesis::prepare (double, int, int)
{
    sidechainMagnitudes = nullptr;
    sidechainPhases = nullptr;
    sidechainBins = 0;
}

void CrossSynthesis::setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept
{
    sidechainMagnitudes = magnitudes;
    sidechainPhases = phases;
    sidechainBins = numBins;
}

bool CrossSynthesis::needsSidechainPhase() const noexcept
{
    return mode == phaseFromSidechain;
}

void CrossSynthesis::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || sidechainMagnitudes == nullptr || sidechainBins < 1)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto n = std::min (sidechainBins, numBins);
    const auto b = blend;

    if (mode == magnitudeFromSidechain)
    {
        for (int bin = 0; bin < n; ++bin)
            magnitudes[bin] = b * sidechainMagnitudes[bin] + (1.0f - b) * magnitudes[bin];
    }
    else if (mode == phaseFromSidechain && sidechainPhases != nullptr)
    {
        for (int bin = 0; bin < n; ++bin)
        {
            // Turn along the shorter arc; an earlier effect may have left the phase a
            // little outside [-pi, pi), so a difference beyond one correction is wrapped fully.
            auto difference = sidechainPhases[bin] - phases[bin];

            if (difference > pi)
                difference -= twoPi;
            else if (difference < -pi)
                difference += twoPi;

            if (difference > pi || difference < -pi)
                difference = wrapPhase (difference);

            phases[bin] += b * difference;
        }
    }
}
