#include "SpectralFilter.h"

#include "EffectHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
// At or beyond these corners the filter is open: the frame passes unchanged rather than
// taking the -3 dB of a corner at the edge of the audio band.
constexpr float openLowCutHz = 20.5f;
constexpr float openHighCutHz = 19999.0f;
constexpr float minCornerHz = 1.0f;
} // namespace

void SpectralFilter::prepare (double newSampleRate, int newFftSize, int)
{
    sampleRate = newSampleRate;
    fftSize = newFftSize;

    // Same size after the first call: resize does nothing and never allocates.
    weights.resize (maxBins, 1.0f);
    dirty = true;
    tableBins = 0;
}

void SpectralFilter::updateWeights (int numBins) noexcept
{
    jassert (numBins > 0 && numBins <= static_cast<int> (weights.size()));
    const auto lowHz = std::max (lowCut, minCornerHz);
    const auto highHz = std::max (highCut, minCornerHz);
    const auto binHz = static_cast<float> (sampleRate) / static_cast<float> (fftSize);

    weights[0] = 0.0f;

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto frequencyHz = static_cast<float> (bin) * binHz;
        const auto a = frequencyHz / lowHz;
        const auto b = frequencyHz / highHz;
        const auto highPass = a / std::sqrt (1.0f + a * a);
        const auto lowPass = 1.0f / std::sqrt (1.0f + b * b);
        weights[(size_t) bin] = highPass * lowPass;
    }

    tableBins = numBins;
    dirty = false;
}

void SpectralFilter::process (float* magnitudes, float*, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    if ((lowCut <= openLowCutHz && highCut >= openHighCutHz) || numBins <= 0 || static_cast<int> (weights.size()) < numBins)
        return;

    if (dirty || numBins != tableBins)
        updateWeights (numBins);

    // Bin 0 (DC) keeps its level.
    juce::FloatVectorOperations::multiply (magnitudes + 1, weights.data() + 1, numBins - 1);
}
