#include "SpectralTilt.h"

#include "EffectHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr float pivotHz = 1000.0f;
constexpr float maxSlopeDbPerOctave = 4.0f;   // at tilt +-1
constexpr float limitDb = 12.0f;
constexpr float passThroughTilt = 0.001f;     // smaller tilts leave the frame unchanged
} // namespace

void SpectralTilt::prepare (double newSampleRate, int newFftSize, int)
{
    sampleRate = newSampleRate;
    fftSize = newFftSize;

    // Same size after the first call: resize does nothing and never allocates.
    gains.resize (maxBins, 1.0f);
    octaves.resize (maxBins, 0.0f);
    dirty = true;
    tableBins = 0;
}

void SpectralTilt::updateGainTable (int numBins) noexcept
{
    jassert (numBins > 0 && numBins <= static_cast<int> (gains.size()));
    const auto slopeDbPerOctave = maxSlopeDbPerOctave * tilt;

    // Each bin's distance from the pivot in octaves depends only on the rate and the frame
    // size, so a tilt that moves every block (modulated) rebuilds only the gains.
    if (sampleRate != octavesSampleRate || fftSize != octavesFftSize || numBins > octaveBins)
    {
        const auto binHz = static_cast<float> (sampleRate) / static_cast<float> (fftSize);

        for (int bin = 1; bin < numBins; ++bin)
            octaves[(size_t) bin] = std::log2 (static_cast<float> (bin) * binHz / pivotHz);

        octavesSampleRate = sampleRate;
        octavesFftSize = fftSize;
        octaveBins = numBins;
    }

    // The levels in dB first; then bins at a limit all take the gain of the first bin there,
    // worked out once. From that bin's level, not from the constant: the compiler would
    // work out the power of a constant itself, which can differ from the library's in the
    // last bit.
    gains[0] = 1.0f;

    for (int bin = 1; bin < numBins; ++bin)
        gains[(size_t) bin] = juce::jlimit (-limitDb, limitDb, slopeDbPerOctave * octaves[(size_t) bin]);

    auto topGain = 0.0f;
    auto bottomGain = 0.0f;
    auto haveTopGain = false;
    auto haveBottomGain = false;

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto db = gains[(size_t) bin];

        if (db >= limitDb)
        {
            topGain = haveTopGain ? topGain : dbToGain (db);
            haveTopGain = true;
            gains[(size_t) bin] = topGain;
        }
        else if (db <= -limitDb)
        {
            bottomGain = haveBottomGain ? bottomGain : dbToGain (db);
            haveBottomGain = true;
            gains[(size_t) bin] = bottomGain;
        }
        else
        {
            gains[(size_t) bin] = dbToGain (db);
        }
    }

    tableBins = numBins;
    dirty = false;
}

void SpectralTilt::process (float* magnitudes, float*, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    if (std::abs (tilt) < passThroughTilt || numBins <= 0 || static_cast<int> (gains.size()) < numBins)
        return;

    if (dirty || numBins != tableBins)
        updateGainTable (numBins);

    // Bin 0 (DC) keeps its level.
    juce::FloatVectorOperations::multiply (magnitudes + 1, gains.data() + 1, numBins - 1);
}
