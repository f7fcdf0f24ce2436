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
    float inputSum = 0.0f;
    float outputSum = 0.0f;

    // Bin 0 (DC) is never compressed.
    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto x = magnitudes[bin];

        if (x < silentBinMagnitude)
            continue;

        const auto level = x * levelScale;
        const auto target = level > thresholdLinear ? std::pow (level / thresholdLinear, exponent) : 1.0f;
        const auto coefficient = g[bin] > target ? attack : release;
        const auto gain = flushTiny (g[bin] * coefficient + (1.0f - coefficient) * target);
        g[bin] = gain;
        inputSum += x;
        outputSum += x * gain;
        magnitudes[bin] = x * gain;
    }

    if (channel == 0 && inputSum > silentFrameSum)
        gainReduction.store (1.0f - outputSum / inputSum, std::memory_order_relaxed);
}
