#include "CrossSynthesis.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

void CrossSynthesis::prepare (double, int, int)
{
    // Same size after the first call: assign reuses the capacity and never allocates.
    arcs.assign (maxBins, 0.0f);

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
    else if (mode == phaseFromSidechain && sidechainPhases != nullptr && ! arcs.empty())
    {
        // Turn along the shorter arc; an earlier effect may have left the phase a little
        // outside [-pi, pi), so a difference beyond one correction is wrapped fully. That
        // is rare, so it runs as a second pass only when some bin needs it.
        auto* differences = arcs.data();
        auto beyondOneTurn = 0;

        for (int bin = 0; bin < n; ++bin)
        {
            const auto difference = shorterArc (sidechainPhases[bin] - phases[bin]);
            differences[bin] = difference;
            beyondOneTurn |= (difference > pi || difference < -pi) ? 1 : 0;
        }

        if (beyondOneTurn != 0)
            for (int bin = 0; bin < n; ++bin)
                if (differences[bin] > pi || differences[bin] < -pi)
                    differences[bin] = wrapPhase (differences[bin]);

        for (int bin = 0; bin < n; ++bin)
            phases[bin] += b * differences[bin];
    }
}
