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

void SpectralHarmonizer::prepare (double, int newFftSize, int)
{
    jassert (newFftSize >= minFftSize && newFftSize <= maxFftSize);

    // Assigning within capacity never reallocates, so only the first call allocates.
    for (auto& state : channels)
    {
        state.previousPhases.assign (maxBins, 0.0f);
        state.synthesisPhases.assign (maxBins, 0.0f);
        state.initialised = false;
    }

    inputMagnitudes.assign (maxBins, 0.0f);
    inputPhases.assign (maxBins, 0.0f);
    trueBins.assign (maxBins, 0.0f);
    copyMagnitudes.assign (maxBins, 0.0f);
    copyAdvances.assign (maxBins, 0.0f);
    sourcePositions.assign (maxBins, 0.0f);
    peakBins.assign (maxBins, 0);
}

void SpectralHarmonizer::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || trueBins.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto n = numBins;
    auto& state = channels[(size_t) channel];

    if (mix < minimumMix || std::abs (interval) < minimumIntervalSemitones)
    {
        std::copy (phases, phases + n, state.previousPhases.begin());
        state.initialised = false;
        return;
    }

    auto* inMags = inputMagnitudes.data();
    auto* inPhases = inputPhases.data();
    auto* trueBin = trueBins.data();
    auto* previous = state.previousPhases.data();
    auto* synthesis = state.synthesisPhases.data();

    std::copy (magnitudes, magnitudes + n, inMags);
    std::copy (phases, phases + n, inPhases);

    trueBinsFromPhases (inPhases, previous, trueBin, n);

    if (! state.initialised)
    {
        std::copy (inPhases, inPhases + n, synthesis);
        state.initialised = true;
    }

    const auto ratio = std::pow (2.0f, interval / 12.0f);

    // The bins whose source lies between bin 1 and the second-to-last bin. The source
    // grows with the bin, so they form one run [first, last]: first is a few bins up
    // at most, last is found by bisection.
    const auto lowerOf = [ratio] (int bin) noexcept { return static_cast<int> (static_cast<float> (bin) / ratio); };
    auto first = 1;

    while (first < n && lowerOf (first) < 1)
        ++first;

    auto last = first - 1;   // the largest bin known to keep its source below the second-to-last bin
    auto beyond = n;         // the smallest bin known not to

    if (first < n && lowerOf (first) + 1 < n)
    {
        last = first;

        while (beyond - last > 1)
        {
            const auto middle = last + (beyond - last) / 2;

            if (lowerOf (middle) + 1 < n)
                last = middle;
            else
                beyond = middle;
        }
    }

    // The copy's source position, magnitude and running phase for every bin of the run.
    auto* sourceBins = sourcePositions.data();
    auto* copyMags = copyMagnitudes.data();
    auto* copyAdvance = copyAdvances.data();

    for (int bin = first; bin <= last; ++bin)
        sourceBins[bin] = static_cast<float> (bin) / ratio;

    for (int bin = first; bin <= last; ++bin)
    {
        const auto source = sourceBins[bin];
        const auto lower = static_cast<int> (source);
        const auto f = source - static_cast<float> (lower);
        copyMags[bin] = (1.0f - f) * inMags[lower] + f * inMags[lower + 1];
        copyAdvance[bin] = (1.0f - f) * trueBin[lower] + f * trueBin[lower + 1];
    }

    for (int bin = first; bin <= last; ++bin)
    {
        synthesis[bin] = wrapPhase (synthesis[bin] + copyAdvance[bin] * hopPhasePerBin * ratio);
        copyMags[bin] *= mix;
    }

    lockRegionsToPeaks (synthesis, first, last);

    // The copy is added as a complex sum, so the dry signal stays at full level.
    for (int bin = first; bin <= last; ++bin)
        addPolar (magnitudes[bin], phases[bin], copyMags[bin], synthesis[bin]);

    std::copy (inPhases, inPhases + n, previous);
}

void SpectralHarmonizer::lockRegionsToPeaks (float* synthesis, int first, int last) noexcept
{
    const auto* copyMags = copyMagnitudes.data();
    auto* peaks = peakBins.data();
    auto numPeaks = 0;

    for (int bin = first + 2; bin <= last - 2; ++bin)
        if (isSpectralPeak (copyMags, bin))
            peaks[numPeaks++] = bin;

    // Each region between the midpoints of neighbouring peaks takes the phase pattern of one
    // windowed partial at its peak: the peak's running phase, turned by pi for every bin away.
    // Phases that only ever run free keep whatever offsets their first frame gave them, and a
    // lobe whose bins disagree partly cancels; the lock makes the copy's level independent of
    // the frame it started on.
    for (int i = 0; i < numPeaks; ++i)
    {
        const auto peak = peaks[i];
        const auto lo = i == 0 ? first : (peaks[i - 1] + peak) / 2 + 1;
        const auto hi = i == numPeaks - 1 ? last : (peaks[i + 1] + peak) / 2;
        const auto inPhase = synthesis[peak];
        const auto turned = wrapPhase (inPhase + pi);

        for (int bin = lo; bin <= hi; ++bin)
            synthesis[bin] = ((bin - peak) & 1) != 0 ? turned : inPhase;
    }
}
