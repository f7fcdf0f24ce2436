#include "SpectralFreeze.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <limits>

using namespace effectHelpers;

namespace
{
constexpr float decayRetentionPerReferenceHop = 0.98f;      // magnitude retention in Decay mode
constexpr float accumulateRetentionPerReferenceHop = 0.95f;
constexpr float stochasticPhaseSpreadRadians = 0.3f;
constexpr uint32_t firstChannelSeed = 12345;
constexpr uint32_t channelSeedStep = 7919;

/** Frames after a prepare that are not held for good: those that reach back before the start
    of the stream, and the first that does not. A held tone turns at the frequency measured
    from its phase step between the held frame and the one before, and a frame cut off by the
    start of the stream gives its tones skewed phases, off by up to half a bin's step. */
constexpr int framesBeforeFullHistory = framesOverlappingStart + 1;
} // namespace

void SpectralFreeze::prepare (double sampleRate, int newFftSize, int)
{
    const auto previousFftSize = fftSize;

    fftSize = newFftSize;
    lowestLobeBin = lowestKeptHz * static_cast<float> (newFftSize) / static_cast<float> (sampleRate);
    const auto hopRatio = effectHelpers::hopRatio (sampleRate, newFftSize);
    decayPerHop = rescaleCoefficient (decayRetentionPerReferenceHop, hopRatio);
    accumulateCoefficient = 1.0f - std::pow (accumulateRetentionPerReferenceHop, hopRatio);

    for (auto& state : channels)
        takeRecordedSpectra (state);

    if (previousFftSize == 0)
    {
        remapScratch.assign (maxBins, 0.0f);
        phaseJitter.assign (maxBins, 0.0f);
        trueBins.assign (maxBins, 0.0f);
        peakBins.reserve (maxBins);

        for (size_t channel = 0; channel < channels.size(); ++channel)
        {
            auto& state = channels[channel];
            state.magnitudes.assign (maxBins, 0.0f);
            state.phases.assign (maxBins, 0.0f);
            state.previousPhases.assign (maxBins, 0.0f);
            state.frequencies.assign (maxBins, 0.0f);
            state.trackedBins.assign (maxBins, 0.0f);
            state.lobePeaks.assign (maxBins, 0);
            std::iota (state.lobePeaks.begin(), state.lobePeaks.end(), 0);
            state.inputPhases.assign (maxBins, 0.0f);
            state.heldPeaks.reserve (maxBins / 2 + 1);
            state.recordedSpectrum.assign (2 * (size_t) maxBins, 0.0f);
            state.previousRecordedSpectrum.assign (2 * (size_t) maxBins, 0.0f);
            state.recordedNumBins = 0;
            state.heldIsComplex = false;
            state.previousIsComplex = false;
            state.captured = false;
            state.capturedFftSize = 0;
            state.framesCaptured = 0;
            state.frequenciesMeasured = false;
            state.framesSincePrepare = 0;
            state.heldFrameIsEarly = false;
            state.randomState = firstChannelSeed + channelSeedStep * static_cast<uint32_t> (channel);
        }

        return;
    }

    for (auto& state : channels)
    {
        // The frame engine restarts, so the next frame does not follow the last one.
        state.framesCaptured = 0;
        state.framesSincePrepare = 0;

        if (! state.captured)
            continue;

        // A held spectrum keeps its sound across a frame-size change: its bins move
        // to the new grid by frequency, and the phases restart. Alternating between 0
        // and -pi from bin to bin, they put every lobe's energy in the middle of the
        // frame, as the analysis of a steady tone does, where the synthesis window
        // passes it whole.
        if (state.capturedFftSize != newFftSize)
            remapToFrameSize (state, newFftSize);

        for (int bin = 0; bin < maxBins; ++bin)
            state.phases[(size_t) bin] = (bin & 1) != 0 ? -pi : 0.0f;
    }
}

void SpectralFreeze::remapToFrameSize (ChannelState& state, int newFftSize) noexcept
{
    const auto oldFftSize = state.capturedFftSize;
    const auto oldBins = oldFftSize / 2 + 1;
    const auto newBins = newFftSize / 2 + 1;
    const auto newPerOld = static_cast<float> (newFftSize) / static_cast<float> (oldFftSize);
    auto* mapped = remapScratch.data();

    std::fill (mapped, mapped + maxBins, 0.0f);

    if (! (state.frequenciesMeasured && remapLobes (state, newFftSize)))
    {
        remapByPower (state, newFftSize);

        // Nothing to carry over: the frames to come measure the held bins again.
        state.frequenciesMeasured = false;
    }

    // By Parseval the spectrum's total power grows with the square of the frame size
    // for any steady signal; scaling the mapped spectrum to that total keeps the
    // frozen sound's level whether it holds a tone or noise.
    double oldPower = 0.0;
    double mappedPower = 0.0;

    for (int bin = 0; bin < oldBins; ++bin)
        oldPower += static_cast<double> (state.magnitudes[(size_t) bin]) * state.magnitudes[(size_t) bin];

    for (int bin = 0; bin < newBins; ++bin)
        mappedPower += static_cast<double> (mapped[bin]) * mapped[bin];

    const auto gain = mappedPower > 0.0 ? static_cast<float> (newPerOld * std::sqrt (oldPower / mappedPower)) : 0.0f;

    for (int bin = 0; bin < maxBins; ++bin)
        state.magnitudes[(size_t) bin] = bin < newBins ? flushTiny (mapped[bin] * gain) : 0.0f;

    state.capturedFftSize = newFftSize;
}

void SpectralFreeze::remapByPower (const ChannelState& state, int newFftSize) noexcept
{
    const auto oldFftSize = state.capturedFftSize;
    const auto oldBins = oldFftSize / 2 + 1;
    const auto newBins = newFftSize / 2 + 1;
    const auto newPerOld = static_cast<float> (newFftSize) / static_cast<float> (oldFftSize);
    auto* mapped = remapScratch.data();

    if (newFftSize > oldFftSize)
    {
        // Finer grid: read the old spectrum between its bins.
        for (int bin = 0; bin < newBins; ++bin)
        {
            const auto source = static_cast<float> (bin) / newPerOld;
            const auto lower = std::min (static_cast<int> (source), oldBins - 1);
            const auto upper = std::min (lower + 1, oldBins - 1);
            const auto fraction = source - static_cast<float> (lower);
            mapped[bin] = (1.0f - fraction) * state.magnitudes[(size_t) lower] + fraction * state.magnitudes[(size_t) upper];
        }
    }
    else
    {
        // Coarser grid: every old bin's power is shared between the two new bins around
        // its frequency, so a tone between bins stays where it was.
        for (int bin = 0; bin < oldBins; ++bin)
        {
            const auto position = static_cast<float> (bin) * newPerOld;
            const auto lower = std::min (static_cast<int> (position), newBins - 1);
            const auto upper = std::min (lower + 1, newBins - 1);
            const auto fraction = position - static_cast<float> (lower);
            const auto power = state.magnitudes[(size_t) bin] * state.magnitudes[(size_t) bin];
            mapped[lower] += (1.0f - fraction) * power;
            mapped[upper] += fraction * power;
        }

        for (int bin = 0; bin < newBins; ++bin)
            mapped[bin] = std::sqrt (mapped[bin]);
    }
}

bool SpectralFreeze::remapLobes (ChannelState& state, int newFftSize) noexcept
{
    const auto oldFftSize = state.capturedFftSize;
    const auto oldBins = oldFftSize / 2 + 1;
    const auto newBins = newFftSize / 2 + 1;
    const auto* held = state.magnitudes.data();
    auto* frequencies = state.frequencies.data();
    auto* mapped = remapScratch.data();

    peakBins.clear();

    for (int bin = 1; bin <= oldBins - 2; ++bin)
    {
        if (isLocalPeak (held, bin))
        {
            jassert (peakBins.size() < peakBins.capacity());
            peakBins.push_back (bin);
        }
    }

    if (peakBins.empty())
        return false;

    // A tone's lobe spans the same number of bins at every frame size, so each peak's
    // lobe moves whole, unstretched, to where the peak's frequency lies on the new grid;
    // a bin's value then only needs the growth with the frame size that the caller's
    // power scaling gives it. New regions meet half-way between the new centres.
    const auto numPeaks = static_cast<int> (peakBins.size());
    const auto centreOf = [&] (int index, int size)
    {
        return frequencies[peakBins[(size_t) index]] * static_cast<float> (size);
    };

    auto* newFrequencies = trueBins.data();   // free here: measuring is done
    auto* lobePeaks = state.lobePeaks.data();
    auto* tracked = state.trackedBins.data();
    auto newStart = 0;
    state.heldPeaks.clear();

    for (int index = 0; index < numPeaks; ++index)
    {
        const auto peakBin = peakBins[(size_t) index];
        const auto oldLo = index == 0 ? 0 : (peakBins[(size_t) index - 1] + peakBin) / 2 + 1;
        const auto oldHi = index == numPeaks - 1 ? oldBins - 1 : (peakBins[(size_t) index + 1] + peakBin) / 2;
        const auto oldCentre = centreOf (index, oldFftSize);
        const auto newCentre = centreOf (index, newFftSize);
        const auto newEnd = index == numPeaks - 1 ? newBins - 1
                                                  : std::min (newBins - 1, static_cast<int> (0.5f * (newCentre + centreOf (index + 1, newFftSize))));
        const auto newPeakBin = juce::jlimit (0, newBins - 1, static_cast<int> (std::lround (newCentre)));

        for (int bin = newStart; bin <= newEnd; ++bin)
        {
            const auto source = juce::jlimit (static_cast<float> (oldLo), static_cast<float> (oldHi), oldCentre + (static_cast<float> (bin) - newCentre));
            const auto lower = static_cast<int> (source);
            const auto upper = std::min (lower + 1, oldHi);
            const auto fraction = source - static_cast<float> (lower);
            mapped[bin] = (1.0f - fraction) * held[lower] + fraction * held[upper];
            newFrequencies[bin] = frequencies[peakBin];
            lobePeaks[bin] = newPeakBin;
            tracked[bin] = newCentre;
        }

        newStart = std::max (newStart, newEnd + 1);

        if ((state.heldPeaks.empty() || state.heldPeaks.back() < newPeakBin) && newCentre >= lowestLobeBin)
        {
            jassert (state.heldPeaks.size() < state.heldPeaks.capacity());
            state.heldPeaks.push_back (newPeakBin);
        }
    }

    std::copy (newFrequencies, newFrequencies + newBins, frequencies);
    return true;
}

void SpectralFreeze::measureFrequencies (ChannelState& state, int numBins) noexcept
{
    auto* tracked = state.trackedBins.data();
    state.frequenciesMeasured = true;

    // One frame alone tells nothing of its tones' frequencies: the bins keep their centres.
    if (state.framesCaptured < 2 || numBins < 5)
    {
        const auto cyclesPerBin = 1.0f / static_cast<float> (fftSize);

        for (int bin = 0; bin < numBins; ++bin)
        {
            tracked[bin] = static_cast<float> (bin);
            state.frequencies[(size_t) bin] = static_cast<float> (bin) * cyclesPerBin;
            state.lobePeaks[(size_t) bin] = bin;
        }

        state.heldPeaks.clear();
        return;
    }

    trueBinsFromPhases (state.phases.data(), state.previousPhases.data(), tracked, numBins);
    lockLobes (state, numBins);
}

void SpectralFreeze::lockLobes (ChannelState& state, int numBins) noexcept
{
    auto* frequencies = state.frequencies.data();
    auto* lobePeaks = state.lobePeaks.data();
    const auto* tracked = state.trackedBins.data();
    const auto cyclesPerBin = 1.0f / static_cast<float> (fftSize);

    for (int bin = 0; bin < numBins; ++bin)
    {
        frequencies[bin] = static_cast<float> (bin) * cyclesPerBin;
        lobePeaks[bin] = bin;
    }

    // Each bin rotates with the peak whose region holds it; regions meet half-way between peaks.
    // A peak whose tone lies below about 20 Hz holds no note: the onset of a sound or the
    // flank of a lower lobe leaves one in bin 1 or 2, and held, it would turn its region as a
    // sub-sonic tone. Its region is let go.
    auto regionStart = 0;
    auto previousPeak = -1;
    auto* held = state.magnitudes.data();
    state.heldPeaks.clear();

    const auto fillRegion = [&] (int peakBin, int last)
    {
        const auto toneBin = peakTrueBin (tracked, peakBin);
        std::fill (frequencies + regionStart, frequencies + last + 1, toneBin * cyclesPerBin);
        std::fill (lobePeaks + regionStart, lobePeaks + last + 1, peakBin);

        if (toneBin < lowestLobeBin)
        {
            std::fill (held + regionStart, held + last + 1, 0.0f);
        }
        else
        {
            jassert (state.heldPeaks.size() < state.heldPeaks.capacity());
            state.heldPeaks.push_back (peakBin);
        }

        regionStart = last + 1;
    };

    for (int bin = 1; bin <= numBins - 2; ++bin)
    {
        if (! isLocalPeak (held, bin))
            continue;

        if (previousPeak >= 0)
            fillRegion (previousPeak, (previousPeak + bin) / 2);

        previousPeak = bin;
    }

    if (previousPeak >= 0)
        fillRegion (previousPeak, numBins - 1);
}

void SpectralFreeze::accumulate (ChannelState& state, float* magnitudes, const float* phases, int numBins, bool followsAFrame) noexcept
{
    const auto a = accumulateCoefficient;
    auto* held = state.magnitudes.data();
    auto* tracked = state.trackedBins.data();

    if (followsAFrame && numBins >= 5)
    {
        // What comes in brings its own frequencies, measured from its phase advance since
        // the last frame; each bin's frequency moves toward them by the share of its
        // magnitude that the new frame gives it, so a held partial keeps its pitch where
        // the input is silent or different, and a new partial soon has its own.
        auto* inputBins = trueBins.data();
        trueBinsFromPhases (phases, state.inputPhases.data(), inputBins, numBins);

        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto fresh = a * magnitudes[bin];
            const auto kept = (1.0f - a) * held[bin];
            const auto total = fresh + kept;

            if (total > 0.0f)
                tracked[bin] = (fresh * inputBins[bin] + kept * tracked[bin]) / total;
        }
    }

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto m = flushTiny (a * magnitudes[bin] + (1.0f - a) * held[bin]);
        held[bin] = m;
        magnitudes[bin] = m;
    }

    if (numBins >= 5)
        lockLobes (state, numBins);
}

void SpectralFreeze::capture (ChannelState& state, const float* magnitudes, const float* phases, int numBins, bool earlyFrame) noexcept
{
    state.heldFrameIsEarly = earlyFrame;

    // The frame before the new one is the last frame that came in, with its phases as they were
    // analysed. The held phases are not those once the freeze has played a frame (engaged on a
    // frame that still reaches back before the stream, it captures again): they have turned on
    // by a hop, and measured against them every tone would be a hop's turn off its frequency.
    std::copy (state.inputPhases.begin(), state.inputPhases.begin() + numBins, state.previousPhases.begin());
    std::copy (magnitudes, magnitudes + numBins, state.magnitudes.begin());
    std::copy (phases, phases + numBins, state.phases.begin());
    state.captured = true;
    state.capturedFftSize = fftSize;
    state.framesCaptured = std::min (2, state.framesCaptured + 1);
    state.frequenciesMeasured = false;
}

void SpectralFreeze::recordSpectrum (const float* interleaved, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fftSize == 0)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    jassert (! active);
    auto& state = channels[(size_t) channel];
    state.framesSincePrepare = std::min (framesBeforeFullHistory, state.framesSincePrepare + 1);
    state.heldFrameIsEarly = false;

    // As capture: the last frame that came in becomes the previous one, as it was analysed.
    if (state.heldIsComplex)
        std::swap (state.recordedSpectrum, state.previousRecordedSpectrum);
    else
        std::copy (state.inputPhases.begin(), state.inputPhases.begin() + numBins, state.previousPhases.begin());

    state.previousIsComplex = state.heldIsComplex;
    std::copy (interleaved, interleaved + 2 * numBins, state.recordedSpectrum.begin());
    state.recordedNumBins = numBins;
    state.heldIsComplex = true;

    state.captured = true;
    state.capturedFftSize = fftSize;
    state.framesCaptured = std::min (2, state.framesCaptured + 1);
    state.frequenciesMeasured = false;
}

void SpectralFreeze::takeRecordedSpectra (ChannelState& state) noexcept
{
    const auto numBins = state.recordedNumBins;

    if (state.previousIsComplex)
    {
        // Only the phases of the previous frame are kept; its magnitudes go to work memory.
        fastMath::toPolar (state.previousRecordedSpectrum.data(), remapScratch.data(), state.previousPhases.data(), numBins);
        state.previousIsComplex = false;
    }

    if (state.heldIsComplex)
    {
        fastMath::toPolar (state.recordedSpectrum.data(), state.magnitudes.data(), state.phases.data(), numBins);
        std::copy (state.phases.begin(), state.phases.begin() + numBins, state.inputPhases.begin());
        state.heldIsComplex = false;
    }
}

void SpectralFreeze::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fftSize == 0)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    auto& state = channels[(size_t) channel];
    takeRecordedSpectra (state);
    const auto earlyFrame = state.framesSincePrepare < framesBeforeFullHistory;
    const auto followsAFrame = state.framesSincePrepare > 0;
    state.framesSincePrepare = std::min (framesBeforeFullHistory, state.framesSincePrepare + 1);

    if (! active)
    {
        capture (state, magnitudes, phases, numBins, false);
        std::copy (phases, phases + numBins, state.inputPhases.begin());
        return;
    }

    // Engaged before a frame could be held, as when a run starts frozen: the freeze takes each
    // new frame until it and the one before it no longer reach back into the silence before
    // the stream.
    if (! state.captured || state.heldFrameIsEarly)
        capture (state, magnitudes, phases, numBins, earlyFrame);

    if (! state.frequenciesMeasured)
        measureFrequencies (state, numBins);

    auto* held = state.magnitudes.data();
    auto* heldPhases = state.phases.data();

    switch (mode)
    {
        case accumulateMode:
            accumulate (state, magnitudes, phases, numBins, followsAFrame);
            break;

        case decayMode:
            for (int bin = 0; bin < numBins; ++bin)
            {
                const auto m = flushTiny (held[bin] * decayPerHop);
                held[bin] = m;
                magnitudes[bin] = m;
            }
            break;

        case staticMode:
        case stochasticMode:
        default:
            std::copy (held, held + numBins, magnitudes);
            break;
    }

    std::copy (phases, phases + numBins, state.inputPhases.begin());

    const auto* frequencies = state.frequencies.data();
    const auto phasePerCycle = static_cast<float> (fftSize) * hopPhasePerBin;   // radians per hop at one cycle per sample

    if (mode == stochasticMode)
    {
        // The draws form one chain, taken first in bin order; a lobe takes its peak's draw,
        // so its bins keep their phase relations and the tone stays whole while it wanders.
        auto* jitter = phaseJitter.data();
        const auto* lobePeaks = state.lobePeaks.data();

        for (int bin = 0; bin < numBins; ++bin)
            jitter[bin] = (2.0f * uniformFromFullWord (xorshift32 (state.randomState)) - 1.0f) * stochasticPhaseSpreadRadians;

        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto p = wrapPhase (frequencies[bin] * phasePerCycle + heldPhases[bin] + jitter[lobePeaks[bin]]);
            heldPhases[bin] = p;
            phases[bin] = p;
        }
    }
    else
    {
        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto p = wrapPhase (frequencies[bin] * phasePerCycle + heldPhases[bin]);
            heldPhases[bin] = p;
            phases[bin] = p;
        }

        if (mode == accumulateMode)
            alignLobePhases (state, phases, numBins);
    }

    // Held lobes turn with their tones, their mirror images near 0 Hz the wrong way: those bins
    // are built from the held tones.
    writeLowBins (magnitudes, phases, numBins, state.heldPeaks.data(), static_cast<int> (state.heldPeaks.size()),
                  state.frequencies.data(), static_cast<float> (fftSize), lowestLobeBin);
}

void SpectralFreeze::alignLobePhases (ChannelState& state, float* phases, int numBins) noexcept
{
    // The Hann window gives a steady tone the same phase, less pi per bin, across its main
    // lobe (within two bins of the tone's frequency). Held frames have it from their
    // analysis; what the Accumulate mode blends in later has not, since its phases are not
    // the input's, and a lobe whose bins lie at odd phases to each other comes out up to
    // 15 dB quieter than its magnitudes. So every main-lobe bin takes its peak's phase with
    // that relation; bins further out keep their own.
    constexpr int mainLobeHalfWidthBins = 2;
    const auto* lobePeaks = state.lobePeaks.data();
    const auto* frequencies = state.frequencies.data();
    auto* heldPhases = state.phases.data();
    const auto binsPerCycle = static_cast<float> (fftSize);

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto peakBin = lobePeaks[bin];
        const auto offsetBins = bin - peakBin;
        const auto fromToneBins = static_cast<float> (bin) - frequencies[bin] * binsPerCycle;

        if (offsetBins == 0 || std::abs (offsetBins) > mainLobeHalfWidthBins || std::abs (fromToneBins) >= static_cast<float> (mainLobeHalfWidthBins))
            continue;

        const auto p = wrapPhase (heldPhases[peakBin] + ((offsetBins & 1) != 0 ? pi : 0.0f));
        heldPhases[bin] = p;
        phases[bin] = p;
    }
}

double SpectralFreeze::secondsToFall (int mode, double fallDb, double sampleRate, int fftSize) noexcept
{
    // Decay shrinks the held magnitudes by its retention every hop; Accumulate blends in the
    // silent input, keeping 1 - accumulateCoefficient of them.
    const auto ratio = effectHelpers::hopRatio (sampleRate, fftSize);
    double perHop;

    if (mode == decayMode)
        perHop = static_cast<double> (rescaleCoefficient (decayRetentionPerReferenceHop, ratio));
    else if (mode == accumulateMode)
        perHop = std::pow (static_cast<double> (accumulateRetentionPerReferenceHop), static_cast<double> (ratio));
    else
        return std::numeric_limits<double>::infinity();

    if (perHop <= 0.0)
        return 0.0;

    const auto hops = std::ceil (fallDb / (-20.0 * std::log10 (perHop)));
    return hops * static_cast<double> (effectHelpers::hopSeconds (sampleRate, fftSize));
}
