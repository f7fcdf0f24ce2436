#include "SpectralGate.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr float smoothingPerReferenceHop = 0.85f;
constexpr float hysteresisDb = 4.0f;   // an open bin stays open down to this far below the threshold
constexpr float openGainLimit = 0.5f;  // a bin whose smoothed gain is above this counts as open
} // namespace

void SpectralGate::prepare (double sampleRate, int newFftSize, int)
{
    jassert (newFftSize > 0);
    smoothing = rescaleCoefficient (smoothingPerReferenceHop, hopRatio (sampleRate, newFftSize));
    levelScale = 2.0f / static_cast<float> (newFftSize);

    // Same size after the first call: assign reuses the capacity and never allocates.
    for (auto& channelGains : gains)
        channelGains.assign (maxBins, 1.0f);
}

void SpectralGate::process (float* magnitudes, float*, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    auto& channelGains = gains[(size_t) channel];

    if (numBins <= 0 || static_cast<int> (channelGains.size()) < numBins)
        return;

    // The thresholds are divided by the level scale once per frame instead of scaling
    // every magnitude; the scale is a power of two, so the comparison is exactly the same.
    const auto openMagnitude = dbToGain (thresholdDb) / levelScale;
    const auto holdMagnitude = dbToGain (thresholdDb - hysteresisDb) / levelScale;
    const auto c = smoothing;
    auto* g = channelGains.data();

    // A bin opens at once, so an attack passes whole; it closes along the smoothing,
    // so a decaying sound fades out instead of being cut.
    const auto gateBin = [g, magnitudes, c, openMagnitude, holdMagnitude] (int bin) noexcept
    {
        const auto wasOpen = g[bin] > openGainLimit;
        const auto isOpen = magnitudes[bin] >= (wasOpen ? holdMagnitude : openMagnitude);
        const auto gain = isOpen ? 1.0f : flushTiny (c * g[bin]);
        g[bin] = gain;
        magnitudes[bin] *= gain;
        return gain;
    };

    // The reading is channel 0's; without its sum, which must run in bin order, the
    // other channel's loop vectorises.
    if (channel != 0)
    {
        for (int bin = 0; bin < numBins; ++bin)
            gateBin (bin);

        return;
    }

    float gainSum = 0.0f;

    for (int bin = 0; bin < numBins; ++bin)
        gainSum += gateBin (bin);

    gainReduction.store (1.0f - gainSum / static_cast<float> (numBins), std::memory_order_relaxed);
}
