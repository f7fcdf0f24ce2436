#include "FreezeLooper.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr size_t ringSize = (size_t) FreezeLooper::ringFrames * (size_t) maxBins;

/** A peak bin is the bin nearest its partial, so the partial lies within half a bin of it:
    half a bin's phase advance per hop is the most a held peak may turn beyond its centre's. */
constexpr float peakDeviationReachRadians = 0.5f * hopPhasePerBin;

/** A bin's centre frequency advances bin x pi / 2 per hop (a quarter frame); this is that
    advance modulo one turn, taken exactly as (bin mod 4) x pi / 2 so that high bins lose
    nothing to rounding and the recording's phase steps come back unchanged. */
inline float centreAdvance (int bin) noexcept
{
    return static_cast<float> (bin & 3) * hopPhasePerBin;
}
} // namespace

void FreezeLooper::prepare (double sampleRate, int newFftSize, int)
{
    fftSize = newFftSize;
    playing = false;
    lowestToneBin = lowestKeptHz * static_cast<float> (newFftSize) / static_cast<float> (sampleRate);

    if (phaseDeviations.size() != (size_t) maxBins)
    {
        phaseDeviations.assign (maxBins, 0.0f);
        toneBins.assign (maxBins, 0.0f);
        tonePeaks.reserve (maxBins / 2 + 1);
    }

    for (auto& state : channels)
    {
        // Slots beyond recordedCount are never read, so after the first call (which
        // allocates) emptying the rings is only a matter of the counters: this runs on
        // the audio thread at every frame-size switch.
        if (state.magnitudeRing.size() != ringSize)
        {
            state.magnitudeRing.assign (ringSize, 0.0f);
            state.phaseRing.assign (ringSize, 0.0f);
            state.outputPhases.assign (maxBins, 0.0f);
        }

        state.writeIndex = 0;
        state.recordedCount = 0;
        state.readPosition = 0.0f;
        state.phasesRunning = false;
        state.framesTurned = false;
    }
}

void FreezeLooper::record (ChannelState& state, const float* magnitudes, const float* phases, int numBins) noexcept
{
    const auto offset = (size_t) state.writeIndex * (size_t) maxBins;
    std::copy (magnitudes, magnitudes + numBins, state.magnitudeRing.begin() + (std::ptrdiff_t) offset);
    std::copy (phases, phases + numBins, state.phaseRing.begin() + (std::ptrdiff_t) offset);

    state.slotIsComplex[(size_t) state.writeIndex] = false;

    state.writeIndex = (state.writeIndex + 1) % ringFrames;
    state.recordedCount = std::min (state.recordedCount + 1, ringFrames);
}

void FreezeLooper::recordSpectrum (const float* interleaved, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    auto& state = channels[(size_t) channel];

    if (state.magnitudeRing.empty())
        return;

    jassert (numBins == fftSize / 2 + 1);   // what playback converts
    jassert (! active);
    const auto offset = (size_t) state.writeIndex * (size_t) maxBins;
    auto* real = state.magnitudeRing.data() + offset;
    auto* imaginary = state.phaseRing.data() + offset;

    for (int bin = 0; bin < numBins; ++bin)
    {
        real[bin] = interleaved[2 * bin];
        imaginary[bin] = interleaved[2 * bin + 1];
    }

    state.slotIsComplex[(size_t) state.writeIndex] = true;

    state.writeIndex = (state.writeIndex + 1) % ringFrames;
    state.recordedCount = std::min (state.recordedCount + 1, ringFrames);
    playing = false;
}

const float* FreezeLooper::ringFrame (const std::vector<float>& ring, ChannelState& state, int frame) noexcept
{
    const auto oldest = (state.writeIndex - state.recordedCount + ringFrames) % ringFrames;
    const auto slot = (frame + oldest) % ringFrames;
    const auto offset = (size_t) slot * (size_t) maxBins;

    if (state.slotIsComplex[(size_t) slot])
    {
        // In place, bin by bin, with the arithmetic of the frame engine's own polar conversion.
        auto* magnitudes = state.magnitudeRing.data() + offset;
        auto* phases = state.phaseRing.data() + offset;
        const auto numBins = fftSize / 2 + 1;

        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto re = magnitudes[bin];
            const auto im = phases[bin];
            magnitudes[bin] = std::sqrt (re * re + im * im);
            phases[bin] = fastMath::atan2 (im, re);
        }

        state.slotIsComplex[(size_t) slot] = false;
    }

    return ring.data() + offset;
}

void FreezeLooper::advancePhases (ChannelState& state, int nearer, int numBins, bool held) noexcept
{
    auto* deviations = phaseDeviations.data();
    auto* output = state.outputPhases.data();
    const auto* nearPhases = ringFrame (state.phaseRing, state, nearer);
    const auto* nearMagnitudes = ringFrame (state.magnitudeRing, state, nearer);

    // A partial's frequency is how far its phase moved over one recorded hop. The nearer
    // frame is measured against the frame recorded before it; the oldest frame, whose
    // predecessor the ring no longer holds, against the frame after it. A single frame
    // says nothing of its frequencies: its bins turn at their centres.
    if (state.recordedCount < 2)
    {
        std::fill (deviations, deviations + numBins, 0.0f);
    }
    else
    {
        const auto later = std::max (1, nearer);
        const auto* laterPhases = ringFrame (state.phaseRing, state, later);
        const auto* earlierPhases = ringFrame (state.phaseRing, state, later - 1);

        for (int bin = 0; bin < numBins; ++bin)
            deviations[bin] = wrapPhase (laterPhases[bin] - earlierPhases[bin] - centreAdvance (bin));
    }

    // Each peak turns on from its last played phase by its partial's advance, and its whole
    // region turns with it, keeping the recorded frame's phases relative to the peak: the
    // lobe keeps its shape, so the partial sounds as one tone. Regions meet half-way between
    // peaks. While held, one measurement repeats for as long as the hold lasts, so a peak
    // whose phase step was disturbed (a neighbouring partial, an onset) is kept within half
    // a bin of its centre, as the freeze does; while moving, each step is the recording's
    // own, which at speed 1 gives back the recorded phases exactly.
    // Each peak's tone is noted for rebuilding the bins near 0 Hz (see play): a peak lies
    // within half a bin of its tone, whatever a disturbed phase step says.
    auto regionStart = 0;
    tonePeaks.clear();
    state.framesTurned = false;

    const auto turnRegion = [&] (int peakBin, int last)
    {
        auto deviation = deviations[peakBin];

        if (held)
            deviation = juce::jlimit (-peakDeviationReachRadians, peakDeviationReachRadians, deviation);

        const auto turn = wrapPhase (output[peakBin] + centreAdvance (peakBin) + deviation - nearPhases[peakBin]);

        for (int bin = regionStart; bin <= last; ++bin)
            output[bin] = wrapPhase (nearPhases[bin] + turn);

        constexpr float asRecordedRadians = 1.0e-3f;
        state.framesTurned = state.framesTurned || std::abs (turn) > asRecordedRadians;
        const auto toneBin = static_cast<float> (peakBin)
                           + juce::jlimit (-peakDeviationReachRadians, peakDeviationReachRadians, deviation) / hopPhasePerBin;
        toneBins[(size_t) peakBin] = toneBin;

        if (toneBin >= lowestToneBin)
        {
            jassert (tonePeaks.size() < tonePeaks.capacity());
            tonePeaks.push_back (peakBin);
        }

        regionStart = last + 1;
    };

    auto previousPeak = -1;

    for (int bin = 1; bin <= numBins - 2; ++bin)
    {
        if (! isLocalPeak (nearMagnitudes, bin))
            continue;

        if (previousPeak >= 0)
            turnRegion (previousPeak, (previousPeak + bin) / 2);

        previousPeak = bin;
    }

    if (previousPeak >= 0)
    {
        turnRegion (previousPeak, numBins - 1);
        return;
    }

    // No peak (silence, a flat spectrum): every bin runs on at its own frequency.
    for (int bin = 0; bin < numBins; ++bin)
        output[bin] = wrapPhase (output[bin] + centreAdvance (bin) + deviations[bin]);
}

void FreezeLooper::play (ChannelState& state, float* magnitudes, float* phases, int numBins, bool held) noexcept
{
    const auto count = state.recordedCount;
    const auto countAsFloat = static_cast<float> (count);
    auto position = state.readPosition;

    while (position < 0.0f)
        position += countAsFloat;

    while (position >= countAsFloat)
        position -= countAsFloat;

    const auto whole = std::min (static_cast<int> (position), count - 1);
    const auto fraction = position - static_cast<float> (whole);
    const auto next = (whole + 1) % count;
    const auto* magnitudesA = ringFrame (state.magnitudeRing, state, whole);
    const auto* magnitudesB = ringFrame (state.magnitudeRing, state, next);

    for (int bin = 0; bin < numBins; ++bin)
        magnitudes[bin] = (1.0f - fraction) * magnitudesA[bin] + fraction * magnitudesB[bin];

    // The phases take their shape from the nearer of the two frames.
    const auto nearer = fraction < 0.5f ? whole : next;
    auto* output = state.outputPhases.data();

    if (state.phasesRunning)
    {
        advancePhases (state, nearer, numBins, held);
    }
    else
    {
        const auto* nearPhases = ringFrame (state.phaseRing, state, nearer);
        std::copy (nearPhases, nearPhases + numBins, output);
        state.phasesRunning = true;
        state.framesTurned = false;
    }

    std::copy (output, output + numBins, phases);

    // A region turned away from the recording turns its tone's mirror image near 0 Hz the
    // wrong way: held, played slower or backwards, or past the wrap, a low tone would sweep an
    // offset and a sub-sonic tone. Those bins are built from the frame's tones. A frame played
    // as it was recorded keeps its own, which are right.
    if (state.framesTurned && lowBinsHoldTones (ringFrame (state.magnitudeRing, state, nearer), ringFrame (state.phaseRing, state, nearer), numBins))
        writeLowBins (magnitudes, phases, numBins, tonePeaks.data(), static_cast<int> (tonePeaks.size()), toneBins.data(), 1.0f, lowestToneBin);

    // The wrapped position is kept, so a held position stays put and a moving one
    // never drifts far from the ring.
    state.readPosition = position;
}

bool FreezeLooper::lowBinsHoldTones (const float* magnitudes, const float* phases, int numBins) const noexcept
{
    // The recorded frame's bins near 0 Hz hold its tones' lobes and mirror images when the
    // tones, as its peaks give them, account for them; noise's are its own.
    constexpr float largestUnexplainedShare = 0.01f;   // of the bins' power: -20 dB
    const auto numPeaks = static_cast<int> (tonePeaks.size());
    const auto lastBin = lastLowBin (magnitudes, numBins, tonePeaks.data(), numPeaks, toneBins.data(), 1.0f);

    if (lastBin < 0)
        return false;

    float re[maxLowBins];
    float im[maxLowBins];
    sumLowLobes (magnitudes, phases, tonePeaks.data(), numPeaks, toneBins.data(), 1.0f, lowestToneBin, lastBin, re, im);
    auto power = 0.0f;
    auto unexplained = 0.0f;

    for (int bin = 0; bin <= lastBin; ++bin)
    {
        float sine, cosine;
        fastMath::sincos (phases[bin], sine, cosine);
        const auto recordedRe = magnitudes[bin] * cosine;
        const auto recordedIm = bin == 0 ? 0.0f : magnitudes[bin] * sine;
        power += recordedRe * recordedRe + recordedIm * recordedIm;
        unexplained += (recordedRe - re[bin]) * (recordedRe - re[bin]) + (recordedIm - im[bin]) * (recordedIm - im[bin]);
    }

    return unexplained <= largestUnexplainedShare * power;
}

void FreezeLooper::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    auto& state = channels[(size_t) channel];

    if (state.magnitudeRing.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    if (! active)
    {
        record (state, magnitudes, phases, numBins);
        playing = false;
        return;
    }

    if (state.recordedCount == 0)
        return;

    // Only channel 0 starts playback, for both channels, so they stay in step.
    if (! playing && channel == 0)
    {
        for (auto& each : channels)
        {
            each.readPosition = 0.0f;
            each.phasesRunning = false;
        }

        playing = true;
    }

    const auto held = std::abs (speed) < holdSpeed;
    play (state, magnitudes, phases, numBins, held);

    if (! held)
        state.readPosition += speed;
}
