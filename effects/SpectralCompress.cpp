#include "SpectralCompress.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr float attackPerReferenceHop = 0.3f;
constexpr float releasePerReferenceHop = 0.85f;
constexpr float silentBinMagnitude = 1.0e-10f;   // raw magnitudes below this are left alone
constexpr float silentFrameSum = 1.0e-9f;        // below this input sum the published figure is kept
} // namespace

void SpectralCompress::prepare (double sampleRate, int newFftSize, int)
{
    jassert (newFftSize > 0);
    const auto ratioToReference = hopRatio (sampleRate, newFftSize);
    levelScale = 2.0f / static_cast<float> (newFftSize);
    attack = rescaleCoefficient (attackPerReferenceHop, ratioToReference);
    release = rescaleCoefficient (releasePerReferenceHop, ratioToReference);
    setCurve (thresholdDb, ratio);

    // Same size after the first call: assign reuses the capacity and never allocates.
    for (auto& channelGains : gains)
        channelGains.assign (maxBins, 1.0f);

    work.assign (maxBins, 0.0f);
    inputMagnitudes.assign (maxBins, 0.0f);
}

void SpectralCompress::setCurve (float newThresholdDb, float newRatio) noexcept
{
    thresholdDb = newThresholdDb;
    ratio = newRatio;
    thresholdLinear = dbToGain (thresholdDb);
    exponent = (ratio > 0.0f ? 1.0f / ratio : 1.0f) - 1.0f;
}

void SpectralCompress::process (float* magnitudes, float*, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    auto& channelGains = gains[(size_t) channel];

    if (numBins < 2 || static_cast<int> (channelGains.size()) < numBins)
        return;

    auto* g = channelGains.data();
    auto* targets = work.data();
    const auto threshold = thresholdLinear;
    const auto scale = levelScale;
    const auto power = exponent;
    const auto falling = attack;
    const auto rising = release;

    // In passes, so that those without a call run as vector loops. First each bin's
    // target gain: the power is taken only where the level is above the threshold (silent
    // bins, below 1e-10, never are).
    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto level = magnitudes[bin] * scale;
        targets[bin] = level > threshold ? std::pow (level / threshold, power) : 1.0f;
    }

    // Then the gains; silent bins (bin 0, DC, is never compressed) keep theirs and their
    // magnitude (times 1, exactly). The new gains go to the work array first and are copied
    // over the old ones after: a select between a new value and the one already in place is
    // compiled into a conditional store, which keeps a loop scalar.
    auto* inputs = inputMagnitudes.data();

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto x = magnitudes[bin];
        const auto target = targets[bin];
        const auto previous = g[bin];
        const auto coefficient = previous > target ? falling : rising;
        const auto gain = flushTiny (previous * coefficient + (1.0f - coefficient) * target);
        const auto active = ! (x < silentBinMagnitude);
        targets[bin] = active ? gain : previous;
        magnitudes[bin] = x * (active ? gain : 1.0f);
        inputs[bin] = x;
    }

    std::copy (targets + 1, targets + numBins, g + 1);

    // The reading is channel 0's. The sums run in bin order; a silent bin adds +0, which
    // leaves a sum of non-negative terms as it is.
    if (channel != 0)
        return;

    float inputSum = 0.0f;
    float outputSum = 0.0f;

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto x = inputs[bin];
        const auto y = magnitudes[bin];
        const auto active = ! (x < silentBinMagnitude);
        inputSum += active ? x : 0.0f;
        outputSum += active ? y : 0.0f;
    }

    if (inputSum > silentFrameSum)
        gainReduction.store (1.0f - outputSum / inputSum, std::memory_order_relaxed);
}
