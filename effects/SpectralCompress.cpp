#include "SpectralCompress.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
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

    frameInput.assign (maxBins, 0.0f);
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
    const auto scale = levelScale;
    const auto threshold = thresholdLinear;
    const auto power = exponent;
    const auto falling = attack;
    const auto rising = release;
    auto* input = frameInput.data();

    if (channel == 0)
        std::copy (magnitudes, magnitudes + numBins, input);

    // Bin 0 (DC) is never compressed. Branch-free, so the loop runs on vectors: the gain
    // curve (level / threshold)^exponent goes through the polynomial log and exp: within
    // 2e-6 of pow (-114 dB) for levels up to 80 dB over the threshold.
    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto x = magnitudes[bin];
        const auto previous = g[bin];
        const auto level = x * scale;
        const auto over = level > threshold;
        const auto curve = fastMath::exp (power * fastMath::log (over ? level / threshold : 1.0f));
        const auto target = over ? curve : 1.0f;
        const auto coefficient = previous > target ? falling : rising;
        const auto gain = flushTiny (previous * coefficient + (1.0f - coefficient) * target);
        const auto audible = x >= silentBinMagnitude;
        g[bin] = audible ? gain : previous;
        magnitudes[bin] = audible ? x * gain : x;
    }

    if (channel != 0)
        return;

    // The meter's figure over the bins that were compressed, in eight running sums so the
    // additions do not form one long chain.
    constexpr int numPartialSums = 8;
    float inputSums[numPartialSums] {};
    float outputSums[numPartialSums] {};

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto audible = input[bin] >= silentBinMagnitude;
        const auto lane = bin & (numPartialSums - 1);
        inputSums[lane] += audible ? input[bin] : 0.0f;
        outputSums[lane] += audible ? magnitudes[bin] : 0.0f;
    }

    float inputSum = 0.0f;
    float outputSum = 0.0f;

    for (int lane = 0; lane < numPartialSums; ++lane)
    {
        inputSum += inputSums[lane];
        outputSum += outputSums[lane];
    }

    if (inputSum > silentFrameSum)
        gainReduction.store (1.0f - outputSum / inputSum, std::memory_order_relaxed);
}
