#include "SpectralHarmonizer.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
/** Below these the copy is inaudible or indistinguishable from the dry signal, so frames pass unchanged. */
constexpr float minimumMix = 0.01f;
constexpr float minimumIntervalSemitones = 0.1f;
} // namespace

void SpectralHarmonizer::prepare (double sampleRate, int fftSize, int numChannels)
{
    transposer.prepare (sampleRate, fftSize, numChannels);

    // Assigning within capacity never reallocates, so only the first call allocates.
    copyMagnitudes.assign (maxBins, 0.0f);
    copyPhases.assign (maxBins, 0.0f);
}

bool SpectralHarmonizer::movesContentDown() const noexcept
{
    return mix >= minimumMix && interval <= -minimumIntervalSemitones;
}

void SpectralHarmonizer::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || copyMagnitudes.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto n = numBins;

    if (mix < minimumMix || std::abs (interval) < minimumIntervalSemitones)
    {
        transposer.followUnshiftedFrame (magnitudes, phases, n, channel);
        return;
    }

    auto* copyMags = copyMagnitudes.data();
    auto* copyPhs = copyPhases.data();
    std::copy (magnitudes, magnitudes + n, copyMags);
    std::copy (phases, phases + n, copyPhs);

    transposer.semitones = interval;
    transposer.process (copyMags, copyPhs, n, channel);

    // The copy is added as a complex sum, so the dry signal stays at full level; a bin the
    // copy does not reach keeps its input exactly.
    const auto level = mix;

    for (int bin = 0; bin < n; ++bin)
    {
        const auto dryMagnitude = magnitudes[bin];
        const auto dryPhase = phases[bin];
        const auto wet = copyMags[bin] * level;
        auto magnitude = dryMagnitude;
        auto phase = dryPhase;
        addPolar (magnitude, phase, wet, copyPhs[bin]);
        magnitudes[bin] = wet > 0.0f ? magnitude : dryMagnitude;
        phases[bin] = wet > 0.0f ? phase : dryPhase;
    }
}
