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
    sumMagnitudes.assign (maxBins, 0.0f);
    sumPhases.assign (maxBins, 0.0f);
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
    if (useWideVectors)
        addCopyWide (magnitudes, phases, n);
    else
        addCopyBaseline (magnitudes, phases, n);
}

BRINDLE_WIDE_TARGET void SpectralHarmonizer::addCopyWide (float* magnitudes, float* phases, int numBins) noexcept
{
    addCopy (magnitudes, phases, numBins);
}

void SpectralHarmonizer::addCopyBaseline (float* magnitudes, float* phases, int numBins) noexcept
{
    addCopy (magnitudes, phases, numBins);
}

BRINDLE_ALWAYS_INLINE void SpectralHarmonizer::addCopy (float* magnitudes, float* phases, int numBins) noexcept
{
    const auto n = numBins;
    const auto* copyMags = copyMagnitudes.data();
    const auto* copyPhs = copyPhases.data();
    const auto level = mix;

    // Two passes, so that both run on vectors: the sum at every bin, then the bins the copy reaches.
    auto* sumMags = sumMagnitudes.data();
    auto* sumPhs = sumPhases.data();

    for (int bin = 0; bin < n; ++bin)
    {
        auto magnitude = magnitudes[bin];
        auto phase = phases[bin];
        addPolar (magnitude, phase, copyMags[bin] * level, copyPhs[bin]);
        sumMags[bin] = magnitude;
        sumPhs[bin] = phase;
    }

    for (int bin = 0; bin < n; ++bin)
    {
        const auto reached = copyMags[bin] * level > 0.0f;
        magnitudes[bin] = fastMath::select (reached, sumMags[bin], magnitudes[bin]);
        phases[bin] = fastMath::select (reached, sumPhs[bin], phases[bin]);
    }
}
