#include "SpectralDucker.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr float minReleaseSeconds = 0.01f;
} // namespace

void SpectralDucker::prepare (double newSampleRate, int newFftSize, int)
{
    fftSize = newFftSize;
    sampleRate = static_cast<float> (newSampleRate);

    for (auto& channelGains : gains)
        channelGains.assign (maxBins, 1.0f);
}

void SpectralDucker::setSidechain (const float* magnitudes, const float*, int numBins) noexcept
{
    sidechainMagnitudes = magnitudes;
    sidechainBins = numBins;
}

void SpectralDucker::setRelease (float releaseSeconds) noexcept
{
    // A time that is not finite keeps the release as it was: the gains carry from frame to
    // frame, so one NaN coefficient would silence the ducked bins for good.
    if (! std::isfinite (releaseSeconds))
        return;

    releaseCoefficient = std::exp (-effectHelpers::hopSeconds (sampleRate, fftSize) / std::max (releaseSeconds, minReleaseSeconds));
}

void SpectralDucker::process (float* magnitudes, float*, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || sidechainMagnitudes == nullptr || sidechainBins < 1)
        return;

    auto& channelGains = gains[(size_t) channel];

    if (channelGains.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    // A sine of amplitude A under the Hann window reads A / 2 at its bin after this scaling.
    const auto scale = 2.0f / static_cast<float> (fftSize);
    const auto threshold = dbToGain (thresholdDb);
    const auto duckedGain = 1.0f - amount;
    const auto release = releaseCoefficient;
    const auto n = std::min (sidechainBins, numBins);
    auto* g = channelGains.data();

    for (int bin = 0; bin < n; ++bin)
    {
        const auto target = scale * sidechainMagnitudes[bin] > threshold ? duckedGain : 1.0f;
        auto gain = g[bin];

        if (gain > target)
            gain = target;
        else
            gain = (1.0f - release) * target + release * gain;

        g[bin] = gain;
        magnitudes[bin] *= gain;
    }
}
