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

    // Bins at a limit all take the limit's gain, worked out once.
    const auto topGain = dbToGain (limitDb);
    const auto bottomGain = dbToGain (-limitDb);
    gains[0] = 1.0f;

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto db = juce::jlimit (-limitDb, limitDb, slopeDbPerOctave * octaves[(size_t) bin]);
        gains[(size_t) bin] = db >= limitDb ? topGain : (db <= -limitDb ? bottomGain : dbToGain (db));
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
