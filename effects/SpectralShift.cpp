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

/** In a transient frame, a peak that has grown by more than this factor since the previous
    frame (6 dB) starts afresh from its input phase; the others are partials that sound on
    through the attack and keep running. */
constexpr float transientRiseFactor = 2.0f;

/** Below the pass-through threshold after a shift, each peak's output phase closes this
    share of its distance to the input phase per frame... */
constexpr float realignShare = 0.25f;

/** ...and frames pass unchanged again once every peak is this close, in radians. */
constexpr float alignedPhaseRadians = 0.01f;

/** A shift drops what it would move below this frequency: inaudible, yet it takes headroom
    and woofer travel, and the bins nearest 0 Hz, whose phases change from frame to frame,
    would add a wandering offset. */
constexpr float lowestTargetHz = lowestKeptHz;

/** How far, in bins, a peak may have moved since the previous frame and still be the same partial. */
constexpr int trackingReachBins = 2;

/** pi times the parity of a whole number of bins: the turn by pi per bin, taken modulo 2 pi. */
inline float halfTurns (int bins) noexcept
{
    return (bins & 1) != 0 ? pi : 0.0f;
}

/** Catmull-Rom between y0 (fraction 0) and y1 (fraction 1), with their outer neighbours. */
inline float catmullRom (float before, float y0, float y1, float after, float fraction) noexcept
{
    return y0 + 0.5f * fraction * (y1 - before
                                   + fraction * (2.0f * before - 5.0f * y0 + 4.0f * y1 - after
                                                 + fraction * (3.0f * (y0 - y1) + after - before)));
}

/** A region runs from the valley below its peak, and the lowest region from bin 0. Below the
    lowest peak a dense low spectrum (a bass whose harmonics lie a bin apart) or a smeared
    note change can fall away from bin 1 without a peak of its own; the lowest region would
    then carry the loudest sound of the frame at the shift of a faint peak far above it. So
    the loudest bin below the lowest peak, when it outsounds that peak, leads a region of
    its own. The list keeps its order; its capacity holds every bin. */
inline void addLoudestBinBelowLowestPeak (std::vector<int>& peaks, const float* magnitudes) noexcept
{
    if (peaks.empty() || peaks.front() < 2)
        return;

    const auto lowestPeak = peaks.front();
    auto loudest = 1;

    for (int bin = 2; bin < lowestPeak; ++bin)
        if (magnitudes[bin] > magnitudes[loudest])
            loudest = bin;

    if (magnitudes[loudest] > magnitudes[lowestPeak])
    {
        jassert (peaks.size() < peaks.capacity());
        peaks.insert (peaks.begin(), loudest);
    }
}

/** isSpectralPeak with every comparison made, for a loop without branches. */
inline bool isSpectralPeakBranchFree (const float* magnitudes, int bin) noexcept
{
    const auto m = magnitudes[bin];
    return (m > magnitudes[bin - 2]) & (m > magnitudes[bin - 1]) & (m >= magnitudes[bin + 1]) & (m >= magnitudes[bin + 2]);
}

/** The widest vector the builds use, in floats. A region covers a few bins, often fewer than
    a vector holds, and a loop over them would then run one bin at a time; a pass that may run
    past the region's end runs over whole vectors instead. */
constexpr int passWidth = 8;

/** The last bin of a pass over `count` bins from `first`, the count rounded up to whole vectors. */
inline int paddedLast (int first, int count) noexcept
{
    return first + ((count + passWidth - 1) / passWidth) * passWidth - 1;
}

constexpr uint32_t frameSlotMask = SpectralShift::numFrameRecords - 1;
static_assert ((SpectralShift::numFrameRecords & frameSlotMask) == 0, "the record ring's size must be a power of two");
} // namespace

void SpectralShift::prepare (double sampleRate, int newFftSize, int)
{
    jassert (newFftSize >= minFftSize && newFftSize <= maxFftSize);
    jassert (sampleRate > 0.0);
    fftSize = newFftSize;
    lowestTargetBin = lowestTargetHz * static_cast<float> (fftSize) / static_cast<float> (sampleRate);
    lowestOutputBin = static_cast<int> (std::ceil (lowestTargetBin));

    // Assigning within capacity never reallocates, so only the first call allocates.
    for (auto& state : channels)
    {
        state.lastInputPhases.assign (maxBins, 0.0f);
        state.outputPhases.assign (maxBins, 0.0f);
        state.previousMagnitudes.assign (maxBins, 0.0f);
        state.peakOutputPhases.assign (maxBins, 0.0f);
        state.peakInputCentres.assign (maxBins, 0.0f);
        state.peakTargets.assign (maxBins, -1);
        state.previousRatio = 1.0f;
        state.previousPeaks.clear();
        state.previousPeaks.reserve (maxBins);
    }

    currentPeakPhases.assign (maxBins, 0.0f);
    currentPeakInputs.assign (maxBins, 0.0f);
    currentPeakTargets.assign (maxBins, -1);
    phasesAligned = true;
    passingThrough = false;

    outMagnitudes.assign (maxBins, 0.0f);
    outPhases.assign (maxBins, 0.0f);
    alignedReal.assign (maxBins, 0.0f);
    alignedImag.assign (maxBins, 0.0f);
    movedLobes.assign (maxBins, 0.0f);
    movedReal.assign (maxBins, 0.0f);
    movedImag.assign (maxBins, 0.0f);
    peaks.clear();
    peaks.reserve (maxBins);

    for (auto& record : frames)
    {
        record.peakBins.clear();
        record.peakShifts.clear();
        record.movedTones.clear();
        record.peakOutputPhases.clear();
        record.peakInputPhases.clear();
        record.peakBins.reserve (maxPeaks);
        record.peakShifts.reserve (maxPeaks);
        record.movedTones.reserve (maxPeaks);
        record.peakOutputPhases.reserve (maxPeaks);
        record.peakInputPhases.reserve (maxPeaks);
        record.transient = false;
        record.valid = false;
    }

    frameCounters = {};
}

bool SpectralShift::movesContentDown() const noexcept
{
    return semitones <= -passThroughSemitones;
}

BRINDLE_WIDE_PROCESS (SpectralShift)

BRINDLE_ALWAYS_INLINE void SpectralShift::processFrame (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fftSize == 0)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto n = numBins;
    auto& state = channels[(size_t) channel];

    // Below the threshold a frame passes unchanged, but only once the output phases have
    // come back to the input's: right after a shift they have not, and a jump to the
    // input phases would put each partial out of step with its previous frame.
    const auto nearlyUnshifted = std::abs (semitones) < passThroughSemitones;

    if (channel == 0)
        passingThrough = nearlyUnshifted && phasesAligned;

    if (passingThrough)
    {
        std::copy (phases, phases + n, state.lastInputPhases.begin());
        std::copy (phases, phases + n, state.outputPhases.begin());

        // The peaks, unmoved with their input phases, are what a shift that starts next frame continues from.
        findPeaks (magnitudes, n);

        for (size_t index = 0; index < peaks.size(); ++index)
        {
            const auto bin = peaks[index];
            currentPeakPhases[index] = wrapPhase (phases[bin] + halfTurns (bin));
            currentPeakInputs[index] = currentPeakPhases[index];
            currentPeakTargets[index] = bin;
        }

        rememberPeaks (state, static_cast<int> (peaks.size()));
        state.previousRatio = 1.0f;
        return;
    }

    const auto ratio = nearlyUnshifted ? 1.0f : std::pow (2.0f, semitones / 12.0f);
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
    }

    // The true frequency of a peak's tone from its bin's phase advance over the hop, in bins:
    // only peak bins are read.
    const auto* lastInputPhases = state.lastInputPhases.data();
    const auto trueBinOf = [phases, lastInputPhases] (int bin) noexcept
    {
        return trueBinFromPhases (phases[bin], lastInputPhases[bin], bin);
    };

    if (following)
    {
        peaks.assign (record.peakBins.begin(), record.peakBins.end());
    }
    else
    {
        findPeaks (magnitudes, n);
        addLoudestBinBelowLowestPeak (peaks, magnitudes);
    }

    if (channel == 0)
    {
        jassert (peaks.size() <= record.peakBins.capacity());
        record.peakBins.assign (peaks.begin(), peaks.end());
        record.peakShifts.clear();
        record.movedTones.clear();
        record.peakOutputPhases.clear();
        record.peakInputPhases.clear();
        record.transient = transient;
        record.valid = true;
    }

    auto* outMags = outMagnitudes.data();
    auto* outPhs = outPhases.data();
    std::fill (outMags, outMags + n, 0.0f);

    const auto numPeaks = static_cast<int> (peaks.size());
    auto largestMisalignment = 0.0f;

    if (numPeaks > 0)
    {
        const auto* outputPhasesBefore = state.outputPhases.data();
        auto regionStart = 0;

        for (int index = 0; index < numPeaks; ++index)
        {
            const auto peakBin = peaks[(size_t) index];
            // A region runs from the valley below its peak to the valley above: a weak peak
            // beside a loud one keeps to its own bins and leaves the loud lobe's flank whole.
            const auto lo = regionStart;
            const auto hi = index == numPeaks - 1 ? n - 1 : valleyBin (magnitudes, peakBin, peaks[(size_t) index + 1]);
            regionStart = hi + 1;

            // The region moves by the shift of its peak's tone, from its true frequency to
            // the transposed one, whole bins and fractions alike, so the moved lobe sounds
            // exactly at the transposed frequency and a shift that changes from frame to
            // frame moves it smoothly. Channel 1 takes channel 0's shift, so both channels
            // move the same bins.
            float shiftBins;
            float movedTone;   // where the peak's tone lands, in bins

            // On channel 0, a peak that rose with the transient restarts; channel 1 follows
            // channel 0's decisions through the shift and the phase difference below.
            const auto restarts = channel == 0 && transient
                                  && magnitudes[peakBin] > transientRiseFactor * state.previousMagnitudes[(size_t) peakBin];

            if (following && index < static_cast<int> (record.peakShifts.size()))
            {
                shiftBins = record.peakShifts[(size_t) index];
                movedTone = record.movedTones[(size_t) index];
            }
            else
            {
                // A restarting peak moves by whole bins, so it lands on a bin with its own phase.
                const auto trueCentre = peakTrueBinOf (trueBinOf (peakBin), peakBin);
                shiftBins = (ratio - 1.0f) * trueCentre;

                if (restarts)
                    shiftBins = static_cast<float> (fastMath::roundToInt (shiftBins));

                movedTone = trueCentre + shiftBins;
            }

            // The moved tone lies within half a bin of the moved peak bin, so this only keeps
            // a tone at the very top from naming a bin past the end.
            const auto target = juce::jlimit (0, n - 1, peakBin + fastMath::roundToInt (shiftBins));
            currentPeakTargets[(size_t) index] = -1;

            if (channel == 0)
            {
                jassert (record.peakShifts.size() < record.peakShifts.capacity());
                record.peakShifts.push_back (shiftBins);
                record.movedTones.push_back (movedTone);
            }

            // A tone moved past the top bin has no place in the spectrum, and one moved below
            // the lowest target is sub-sonic: its whole region is dropped, not piled onto the
            // edge bins. Channel 1 takes channel 0's decision.
            if (movedTone < lowestTargetBin || movedTone > static_cast<float> (n - 1))
            {
                if (channel == 0)
                {
                    record.peakOutputPhases.push_back (0.0f);
                    record.peakInputPhases.push_back (0.0f);
                }

                continue;
            }

            // Phases at the frame's centre: a bin's phase there is its phase at the frame's
            // start plus pi per bin, and a steady tone's lobe shares one centre phase, so a
            // lobe keeps its shape wherever it moves and the tone's phase runs on from frame
            // to frame by its frequency alone.
            const auto inPhase = phases[peakBin];
            const auto inCentre = wrapPhase (inPhase + halfTurns (peakBin));
            float outCentre;

            if (following && index < static_cast<int> (record.peakOutputPhases.size()))
            {
                outCentre = wrapPhase (inCentre - record.peakInputPhases[(size_t) index] + record.peakOutputPhases[(size_t) index]);
            }
            else if (restarts)
            {
                outCentre = wrapPhase (inPhase + halfTurns (target));
            }
            else
            {
                // A partial goes on from the phase it had in the previous frame, found by its
                // input bin, which does not move when the shift does. A partial new to this
                // frame continues whatever rotated at its target.
                // Its input advanced from the previous peak's centre phase to this one's: the
                // whole turns come from the mean of the two peak bins, the rest from the
                // phases, so a partial that glides keeps its true advance (one bin's phase
                // difference would read a gliding lobe's flank). Between two frames' centres
                // the frequency moves from the previous ratio's to this one's, so the output
                // advances by the input's times their mean: the two frames then agree half-way
                // between their centres, where they overlap most.
                const auto previous = trackedPeak (state, peakBin, n);

                if (previous >= 0)
                {
                    const auto expectedAdvance = 0.5f * static_cast<float> (previous + peakBin) * phasePerBin;
                    const auto inputAdvance = expectedAdvance + wrapPhase (inCentre - state.peakInputCentres[(size_t) previous] - expectedAdvance);
                    outCentre = wrapPhase (state.peakOutputPhases[(size_t) previous] + 0.5f * (state.previousRatio + ratio) * inputAdvance);
                }
                else
                {
                    outCentre = wrapPhase (ratio * trueBinOf (peakBin) * phasePerBin + outputPhasesBefore[target] + halfTurns (target));
                }

                if (nearlyUnshifted)
                {
                    const auto misalignment = wrapPhase (inCentre - outCentre);
                    outCentre = wrapPhase (outCentre + realignShare * misalignment);
                    largestMisalignment = std::max (largestMisalignment, std::abs (misalignment));
                }
            }

            currentPeakPhases[(size_t) index] = outCentre;
            currentPeakInputs[(size_t) index] = inCentre;
            currentPeakTargets[(size_t) index] = target;

            if (channel == 0)
            {
                record.peakOutputPhases.push_back (outCentre);
                record.peakInputPhases.push_back (inCentre);
            }

            // The region's bins seen from its peak: each bin's value turned by the peak's phase
            // and by pi a bin. A steady tone's lobe is then the window's real kernel, scaled.
            // The region is read as that lobe, placed at the tone's true frequency, plus what
            // is left over: the lobe moves exactly, to any fraction of a bin, and only the
            // rest (noise, a neighbour's flank, a changing level) is read between bins.
            const auto tone = movedTone - shiftBins;   // the tone's true frequency, in bins
            const auto lobeLevel = magnitudes[peakBin] / hannLobe (static_cast<float> (peakBin) - tone);
            auto* restRe = alignedReal.data();
            auto* restIm = alignedImag.data();

            // Bins past the region's end belong to the regions above it, each of which writes
            // its own bins again before it reads them.
            const auto restLast = std::min (n - 1, paddedLast (lo, hi - lo + 1));

            for (int bin = lo; bin <= restLast; ++bin)
            {
                float sine, cosine;
                fastMath::sincos (phases[bin] - inPhase + halfTurns (bin - peakBin), sine, cosine);
                restRe[bin] = magnitudes[bin] * cosine - lobeLevel * hannLobe (static_cast<float> (bin) - tone);
                restIm[bin] = magnitudes[bin] * sine;
            }

            // Every output bin the moved region covers reads the region between its bins and
            // takes the moved centre phase, turned back by pi a bin. A bin up to one bin beyond
            // either end takes the tone's lobe alone, which still reaches it when the tone lies
            // near the edge; the rest is not spread past the region. Where moved regions
            // overlap, the louder bin wins. The phases are wrapped below, all in one vector pass.
            const auto first = std::max (lowestOutputBin, static_cast<int> (std::ceil (static_cast<float> (lo - 1) + shiftBins)));
            const auto last = std::min (n - 1, static_cast<int> (std::floor (static_cast<float> (hi + 1) + shiftBins)));

            // In passes, so that those with transcendental work run on vectors: the moved lobe
            // at each covered bin; the rest read between the region's bins (its reads depend on
            // the shift); each bin's magnitude and phase; and those kept where louder.
            auto* lobes = movedLobes.data();
            auto* movedRe = movedReal.data();
            auto* movedIm = movedImag.data();

            for (int bin = first; bin <= last; ++bin)
                lobes[bin] = lobeLevel * hannLobe ((static_cast<float> (bin) - shiftBins) - tone);

            for (int bin = first; bin <= last; ++bin)
            {
                const auto wanted = static_cast<float> (bin) - shiftBins;
                const auto low = static_cast<float> (lo);
                const auto high = static_cast<float> (hi);
                const auto source = wanted < low ? low : (high < wanted ? high : wanted);
                const auto lower = std::min (static_cast<int> (source), std::max (hi - 1, lo));
                const auto upper = std::min (lower + 1, hi);
                const auto before = std::max (lower - 1, lo);
                const auto after = std::min (upper + 1, hi);
                const auto fraction = source - static_cast<float> (lower);
                const auto inside = ((wanted >= low) & (wanted <= high)) ? 1.0f : 0.0f;
                movedRe[bin] = lobes[bin] + inside * catmullRom (restRe[before], restRe[lower], restRe[upper], restRe[after], fraction);
                movedIm[bin] = inside * catmullRom (restIm[before], restIm[lower], restIm[upper], restIm[after], fraction);
            }

            for (int bin = first; bin <= last; ++bin)
            {
                const auto re = movedRe[bin];
                const auto im = movedIm[bin];
                movedRe[bin] = std::sqrt (re * re + im * im);
                movedIm[bin] = outCentre + fastMath::atan2 (im, re) + halfTurns (bin);
            }

            for (int bin = first; bin <= last; ++bin)
            {
                const auto magnitude = movedRe[bin];
                const auto phase = movedIm[bin];
                const auto kept = outMags[bin];
                const auto keptPhase = outPhs[bin];
                const auto louder = magnitude > kept;
                outMags[bin] = louder ? magnitude : kept;
                outPhs[bin] = fastMath::select (louder, phase, keptPhase);
            }
        }

        for (int bin = 0; bin < n; ++bin)
            outPhs[bin] = wrapPhase (outPhs[bin]);
    }
    else
    {
        const auto topBin = static_cast<float> (n - 1);

        for (int bin = 0; bin < n; ++bin)
        {
            const auto moved = static_cast<float> (bin) * ratio;
            const auto to = fastMath::roundToInt (moved);

            if (to >= lowestOutputBin && moved <= topBin && magnitudes[bin] > outMags[to])
            {
                outMags[to] = magnitudes[bin];
                outPhs[to] = phases[bin];
            }
        }
    }

    if (channel == 0)
        phasesAligned = nearlyUnshifted && largestMisalignment < alignedPhaseRadians;

    rememberPeaks (state, numPeaks);
    state.previousRatio = ratio;
    std::copy (phases, phases + n, state.lastInputPhases.begin());

    // The input magnitudes, before they are replaced: what the next frame's transient test compares with.
    if (channel == 0)
        std::copy (magnitudes, magnitudes + n, state.previousMagnitudes.begin());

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

void SpectralShift::followUnshiftedFrame (const float* magnitudes, const float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fftSize == 0)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    auto& state = channels[(size_t) channel];
    std::copy (phases, phases + numBins, state.lastInputPhases.begin());

    if (channel == 0)
        std::copy (magnitudes, magnitudes + numBins, state.previousMagnitudes.begin());

    peaks.clear();
    rememberPeaks (state, 0);
}

void SpectralShift::findPeaks (const float* magnitudes, int numBins) noexcept
{
    // Without branches: every bin is written at the end of the list, which moves on past a
    // peak only, so the outcome of each test (often unpredictable) costs no mispredictions.
    // Resizing within the capacity reserved in prepare never allocates.
    peaks.resize (static_cast<size_t> (numBins));
    auto* list = peaks.data();
    size_t count = 0;

    for (int bin = 2; bin <= numBins - 3; ++bin)
    {
        list[count] = bin;
        count += isSpectralPeakBranchFree (magnitudes, bin) ? 1u : 0u;
    }

    peaks.resize (count);
}

int SpectralShift::valleyBin (const float* magnitudes, int peakBin, int nextPeakBin) noexcept
{
    auto valley = peakBin + 1;

    for (int bin = peakBin + 2; bin < nextPeakBin; ++bin)
        if (magnitudes[bin] < magnitudes[valley])
            valley = bin;

    return valley;
}

int SpectralShift::trackedPeak (const ChannelState& state, int peakBin, int numBins) noexcept
{
    const auto* targets = state.peakTargets.data();

    for (int distance = 0; distance <= trackingReachBins; ++distance)
    {
        if (peakBin - distance >= 0 && targets[peakBin - distance] >= 0)
            return peakBin - distance;

        if (peakBin + distance < numBins && targets[peakBin + distance] >= 0)
            return peakBin + distance;
    }

    return -1;
}

void SpectralShift::rememberPeaks (ChannelState& state, int numPeaks) noexcept
{
    for (const auto bin : state.previousPeaks)
        state.peakTargets[(size_t) bin] = -1;

    state.previousPeaks.clear();

    for (int index = 0; index < numPeaks; ++index)
    {
        const auto target = currentPeakTargets[(size_t) index];

        if (target < 0)
            continue;

        const auto bin = peaks[(size_t) index];
        state.peakTargets[(size_t) bin] = target;
        state.peakOutputPhases[(size_t) bin] = currentPeakPhases[(size_t) index];
        state.peakInputCentres[(size_t) bin] = currentPeakInputs[(size_t) index];
        jassert (state.previousPeaks.size() < state.previousPeaks.capacity());
        state.previousPeaks.push_back (bin);
    }
}
