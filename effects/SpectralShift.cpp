#include "SpectralShift.h"

#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
/** Below this the shift is treated as off and frames pass unchanged. */
constexpr float passThroughSemitones = 0.001f;

/** Channel 0 calls a frame a transient when its rise in magnitude exceeds this share of its total magnitude. */
constexpr float transientFluxShare = 0.55f;
constexpr float transientMinimumEnergy = 1.0e-6f;

/** Marks a peak of a frame record whose target fell outside the spectrum. */
constexpr int droppedTarget = -1;

constexpr uint32_t frameSlotMask = SpectralShift::numFrameRecords - 1;
static_assert ((SpectralShift::numFrameRecords & frameSlotMask) == 0, "the record ring's size must be a power of two");
} // namespace

void SpectralShift::prepare (double, int newFftSize, int)
{
    jassert (newFftSize >= minFftSize && newFftSize <= maxFftSize);
    fftSize = newFftSize;

    // Assigning within capacity never reallocates, so only the first call allocates.
    for (auto& state : channels)
    {
        state.lastInputPhases.assign (maxBins, 0.0f);
        state.outputPhases.assign (maxBins, 0.0f);
        state.previousMagnitudes.assign (maxBins, 0.0f);
    }

    outMagnitudes.assign (maxBins, 0.0f);
    trueBins.assign (maxBins, 0.0f);
    outPhases.assign (maxBins, 0.0f);
    peaks.clear();
    peaks.reserve (maxBins);

    for (auto& record : frames)
    {
        record.peakBins.clear();
        record.peakTargets.clear();
        record.peakOutputPhases.clear();
        record.peakInputPhases.clear();
        record.peakBins.reserve (maxPeaks);
        record.peakTargets.reserve (maxPeaks);
        record.peakOutputPhases.reserve (maxPeaks);
        record.peakInputPhases.reserve (maxPeaks);
        record.transient = false;
        record.valid = false;
    }

    frameCounters = {};
}

void SpectralShift::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fftSize == 0)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto n = numBins;
    auto& state = channels[(size_t) channel];

    if (std::abs (semitones) < passThroughSemitones)
    {
        std::copy (phases, phases + n, state.lastInputPhases.begin());
        std::copy (phases, phases + n, state.outputPhases.begin());
        return;
    }

    const auto ratio = std::pow (2.0f, semitones / 12.0f);
    const auto phasePerBin = hopPhasePerBin;   // radians per hop

    const auto frame = frameCounters[(size_t) channel]++;
    auto& record = frames[(size_t) (frame & frameSlotMask)];
    const auto following = channel != 0 && record.valid && ! record.peakBins.empty();

    auto transient = false;

    if (following)
    {
        transient = record.transient;
    }
    else if (channel == 0)
    {
        auto flux = 0.0f;
        auto energy = 0.0f;
        const auto* previous = state.previousMagnitudes.data();

        for (int bin = 1; bin < n; ++bin)
        {
            flux += std::max (0.0f, magnitudes[bin] - previous[bin]);
            energy += magnitudes[bin];
        }

        transient = energy > transientMinimumEnergy && flux / energy > transientFluxShare;
        std::copy (magnitudes, magnitudes + n, state.previousMagnitudes.begin());
    }

    // True frequency of every bin from its phase advance over the hop, in bins.
    auto* trueBin = trueBins.data();
    trueBinsFromPhases (phases, state.lastInputPhases.data(), trueBin, n);

    if (following)
    {
        peaks.assign (record.peakBins.begin(), record.peakBins.end());
    }
    else
    {
        peaks.clear();

        for (int bin = 2; bin <= n - 3; ++bin)
        {
            if (isSpectralPeak (magnitudes, bin))
            {
                jassert (peaks.size() < peaks.capacity());
                peaks.push_back (bin);
            }
        }
    }

    if (channel == 0)
    {
        jassert (peaks.size() <= record.peakBins.capacity());
        record.peakBins.assign (peaks.begin(), peaks.end());
        record.peakTargets.clear();
        record.peakOutputPhases.clear();
        record.peakInputPhases.clear();
        record.transient = transient;
        record.valid = true;
    }

    auto* outMags = outMagnitudes.data();
    auto* outPhs = outPhases.data();
    std::fill (outMags, outMags + n, 0.0f);

    const auto numPeaks = static_cast<int> (peaks.size());

    if (numPeaks > 0)
    {
        const auto* outputPhasesBefore = state.outputPhases.data();

        for (int index = 0; index < numPeaks; ++index)
        {
            const auto peakBin = peaks[(size_t) index];
            const auto lo = index == 0 ? 0 : (peaks[(size_t) index - 1] + peakBin) / 2 + 1;
            const auto hi = index == numPeaks - 1 ? n - 1 : (peaks[(size_t) index + 1] + peakBin) / 2;

            // The region moves by a whole number of bins chosen so that the peak's lobe,
            // centred on its true frequency, lands as close as it can to the transposed
            // frequency; the lobe keeps its shape, so the tone keeps its level. Channel 1
            // takes channel 0's target, so both channels move the same bins.
            int target;

            if (following && index < static_cast<int> (record.peakTargets.size()))
            {
                target = record.peakTargets[(size_t) index];
            }
            else
            {
                const auto trueCentre = peakTrueBin (trueBin, peakBin);
                target = peakBin + fastMath::roundToInt ((ratio - 1.0f) * trueCentre);
            }

            if (target < 0 || target >= n)
            {
                if (channel == 0)
                {
                    jassert (record.peakTargets.size() < record.peakTargets.capacity());
                    record.peakTargets.push_back (droppedTarget);
                    record.peakOutputPhases.push_back (0.0f);
                    record.peakInputPhases.push_back (0.0f);
                }

                continue;
            }

            const auto offsetBins = target - peakBin;
            const auto inPhase = phases[peakBin];
            float outPhase;

            if (transient)
                outPhase = inPhase;
            else if (following && index < static_cast<int> (record.peakOutputPhases.size()))
                outPhase = wrapPhase (inPhase - record.peakInputPhases[(size_t) index] + record.peakOutputPhases[(size_t) index]);
            else
                outPhase = wrapPhase (ratio * trueBin[peakBin] * phasePerBin + outputPhasesBefore[target]);

            if (channel == 0)
            {
                jassert (record.peakTargets.size() < record.peakTargets.capacity());
                record.peakTargets.push_back (target);
                record.peakOutputPhases.push_back (outPhase);
                record.peakInputPhases.push_back (inPhase);
            }

            const auto first = std::max (lo, -offsetBins);
            const auto last = std::min (hi, n - 1 - offsetBins);

            // Where moved regions overlap, the louder bin wins. The phases are wrapped
            // below, all in one vector pass.
            for (int bin = first; bin <= last; ++bin)
            {
                const auto to = bin + offsetBins;

                if (magnitudes[bin] > outMags[to])
                {
                    outMags[to] = magnitudes[bin];
                    outPhs[to] = phases[bin] - inPhase + outPhase;
                }
            }
        }

        for (int bin = 0; bin < n; ++bin)
            outPhs[bin] = wrapPhase (outPhs[bin]);
    }
    else
    {
        for (int bin = 0; bin < n; ++bin)
        {
            const auto to = fastMath::roundToInt (static_cast<float> (bin) * ratio);

            if (to >= 0 && to < n && magnitudes[bin] > outMags[to])
            {
                outMags[to] = magnitudes[bin];
                outPhs[to] = phases[bin];
            }
        }
    }

    std::copy (phases, phases + n, state.lastInputPhases.begin());

    auto* outputPhasesNow = state.outputPhases.data();

    for (int bin = 0; bin < n; ++bin)
    {
        // An empty bin keeps rotating at its own centre frequency, so whatever lands
        // there later continues smoothly.
        const auto rotated = wrapPhase (static_cast<float> (bin) * phasePerBin + outputPhasesNow[bin]);
        const auto moved = outPhs[bin];
        const auto magnitude = outMags[bin];
        const auto phase = magnitude > 0.0f ? moved : rotated;
        outputPhasesNow[bin] = phase;
        phases[bin] = phase;
        magnitudes[bin] = magnitude;
    }
}
