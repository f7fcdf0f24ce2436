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
        state.snapshotIsPartial = false;
        state.framesSincePrepare = 0;
    }

    enabled = false;
    awaitingFirstBlock = true;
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
    const auto partialFrame = state.framesSincePrepare < framesOverlappingStart;
    state.framesSincePrepare = std::min (framesOverlappingStart, state.framesSincePrepare + 1);

    if (! state.captured || state.snapshotIsPartial)
    {
        std::copy (magnitudes, magnitudes + numBins, snapshot);
        state.captured = true;
        state.snapshotIsPartial = partialFrame;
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
    {
        for (auto& state : channels)
        {
            state.captured = false;

            // Switched on once the stream is under way: the next frame is whole, though the
            // morph, bypassed until now, has not counted the frames before it.
            if (! awaitingFirstBlock)
                state.framesSincePrepare = framesOverlappingStart;
        }
    }

    enabled = shouldBeEnabled;
    awaitingFirstBlock = false;
}
