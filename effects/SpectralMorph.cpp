#include "SpectralMorph.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
/** Below this amount the frame passes untouched (the snapshot is still taken). */
constexpr float minAudibleAmount = 0.001f;
} // namespace

void SpectralMorph::prepare (double, int, int)
{
    for (auto& state : channels)
    {
        state.snapshot.assign (maxBins, 0.0f);
        state.captured = false;
    }

    enabled = false;
}

void SpectralMorph::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (phases);

    if (! isEffectChannel (channel))
        return;

    auto& state = channels[(size_t) channel];

    if (state.snapshot.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    auto* snapshot = state.snapshot.data();

    if (! state.captured)
    {
        std::copy (magnitudes, magnitudes + numBins, snapshot);
        state.captured = true;
    }

    const auto a = amount;

    if (a < minAudibleAmount)
        return;

    for (int bin = 0; bin < numBins; ++bin)
        magnitudes[bin] = a * snapshot[bin] + (1.0f - a) * magnitudes[bin];
}

void SpectralMorph::setEnabled (bool shouldBeEnabled) noexcept
{
    if (shouldBeEnabled && ! enabled)
        for (auto& state : channels)
            state.captured = false;

    enabled = shouldBeEnabled;
}
