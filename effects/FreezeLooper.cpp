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

/** Frames played before the span of one of them holds played frames only, the frames before
    it and after it that overlap it: until then it shares the output with the frames that came
    before playback, and how much they cancel or add says nothing of the playback. */
constexpr int framesToFillSpan = 2 * FreezeLooper::framesPerWindow - 1;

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

/** The played and recorded levels are averaged over about this many hops: a frame's played
    level is known three hops after it was played, once the frames after it that overlap it
    are in, and the gain must not follow the sound's own rise and fall (a drum hit) from that
    far behind. Long enough for that, it follows a change of speed within a few tenths of a
    second at every frame size. */
constexpr float levelAveragingHops = 28.0f;

/** The gain stays within these: played frames that share nothing of their overlap come out
    3 dB down at most, and magnitudes interpolated between a sound and silence 3 dB more. */
constexpr float largestLevelGainDb = 6.0f;

/** Below this mean square (-200 dBFS) the levels are silence and the gain stays at 1. */
constexpr float silentMeanSquare = 1.0e-20f;
} // namespace

void FreezeLooper::prepare (double sampleRate, int newFftSize, int)
{
    fftSize = newFftSize;
    playing = false;
    lowestToneBin = lowestKeptHz * static_cast<float> (newFftSize) / static_cast<float> (sampleRate);
    levelSmoothing = std::exp (-1.0f / levelAveragingHops);

    // The first call makes the transforms and sizes every buffer for the largest frame;
    // later calls (on the audio thread at frame-size switches) only select and fill.
    if (phaseDeviations.size() != (size_t) maxBins)
    {
        phaseDeviations.assign (maxBins, 0.0f);
        toneBins.assign (maxBins, 0.0f);
        tonePeaks.reserve (maxBins / 2 + 1);
        window.assign (maxFftSize, 0.0f);
        synthesisFrame.assign (2 * maxFftSize, 0.0f);

        for (int index = 0; index < numFrameSizes; ++index)
            transforms[(size_t) index] = fftPlanning::makeTransform (minFftOrder + index);
    }

    transform = transforms[(size_t) (orderForSize (newFftSize) - minFftOrder)].get();

    for (int i = 0; i < newFftSize; ++i)
        window[(size_t) i] = (1.0f - std::cos (static_cast<float> (i) * twoPi / static_cast<float> (newFftSize))) * 0.5f;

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
            state.playedSum.assign (2 * maxFftSize, 0.0f);
            state.playedOutput.assign (maxFftSize, 0.0f);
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
        startPlayedSum (state);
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

    // The played frame stands for the recording's power where it reads, taken between the two
    // frames as its magnitudes are.
    const auto recordedPower = (1.0f - fraction) * meanSquareOf (magnitudesA, numBins) + fraction * meanSquareOf (magnitudesB, numBins);
    const auto gain = matchLevel (state, magnitudes, phases, numBins, recordedPower);
    const auto asRecorded = fraction == 0.0f && ! state.framesTurned;

    if (! asRecorded)
        for (int bin = 0; bin < numBins; ++bin)
            magnitudes[bin] *= gain;

    // The wrapped position is kept, so a held position stays put and a moving one
    // never drifts far from the ring.
    state.readPosition = position;
}

float FreezeLooper::meanSquareOf (const float* magnitudes, int numBins) const noexcept
{
    // Parseval over the one-sided spectrum (0 Hz and the top bin once, the others for both
    // signs), with the Hann window's mean square, 3/8, taken out.
    auto power = 0.5f * (magnitudes[0] * magnitudes[0] + magnitudes[numBins - 1] * magnitudes[numBins - 1]);

    for (int bin = 1; bin < numBins - 1; ++bin)
        power += magnitudes[bin] * magnitudes[bin];

    const auto size = static_cast<float> (fftSize);
    return power * 16.0f / (3.0f * size * size);
}

void FreezeLooper::addToPlayedSum (ChannelState& state, const float* magnitudes, const float* phases, int numBins, float recordedPower) noexcept
{
    auto* frame = synthesisFrame.data();
    fastMath::fromPolar (magnitudes, phases, frame, numBins);
    transform->performRealOnlyInverseTransform (frame);

    // As the frame engine overlap-adds it, in runs that stop where the rings wrap; the
    // frame's first hop is then complete and moves to playedOutput.
    auto* sum = state.playedSum.data();
    const auto sumLength = 2 * fftSize;
    const auto start = state.playedSumStart;
    const auto* hann = window.data();
    const auto firstRun = std::min (fftSize, sumLength - start);

    for (int i = 0; i < firstRun; ++i)
        sum[start + i] += hann[i] * frame[i] * overlapAddGain;

    for (int i = firstRun; i < fftSize; ++i)
        sum[i - firstRun] += hann[i] * frame[i] * overlapAddGain;

    const auto hop = fftSize / 4;
    auto* output = state.playedOutput.data();

    // Every ring position and length here is a whole number of hops, so no hop wraps.
    std::copy (sum + start, sum + start + hop, output + state.playedOutputStart);
    std::fill (sum + start, sum + start + hop, 0.0f);
    state.playedSumStart = (start + hop) % sumLength;
    state.playedOutputStart = (state.playedOutputStart + hop) % fftSize;

    std::copy (state.recordedPowers.begin() + 1, state.recordedPowers.end(), state.recordedPowers.begin());
    state.recordedPowers.back() = recordedPower;
    state.framesSummed = std::min (framesToFillSpan, state.framesSummed + 1);

    // The last fftSize samples are now the whole span of the frame played framesPerWindow - 1
    // before, which no later frame reaches: its level played against its level recorded, both
    // as the Hann window weighs them.
    if (state.framesSummed >= framesToFillSpan)
    {
        const auto retained = levelSmoothing;
        state.recordedLevel = retained * state.recordedLevel + (1.0f - retained) * state.recordedPowers.front();
        state.playedLevel = retained * state.playedLevel + (1.0f - retained) * windowedMeanSquare (state);
    }
}

float FreezeLooper::windowedMeanSquare (const ChannelState& state) const noexcept
{
    const auto* output = state.playedOutput.data();
    const auto* hann = window.data();
    const auto oldest = state.playedOutputStart;
    const auto firstRun = fftSize - oldest;
    auto sum = 0.0f;

    for (int i = 0; i < firstRun; ++i)
    {
        const auto weighted = hann[i] * output[oldest + i];
        sum += weighted * weighted;
    }

    for (int i = firstRun; i < fftSize; ++i)
    {
        const auto weighted = hann[i] * output[i - firstRun];
        sum += weighted * weighted;
    }

    // The Hann window's squares sum to 3N / 8.
    return sum * 8.0f / (3.0f * static_cast<float> (fftSize));
}

void FreezeLooper::startPlayedSum (ChannelState& state) noexcept
{
    std::fill (state.playedSum.begin(), state.playedSum.end(), 0.0f);
    std::fill (state.playedOutput.begin(), state.playedOutput.end(), 0.0f);
    std::fill (state.recordedPowers.begin(), state.recordedPowers.end(), 0.0f);
    state.playedSumStart = 0;
    state.playedOutputStart = 0;
    state.framesSummed = 0;
    state.recordedLevel = 0.0f;
    state.playedLevel = 0.0f;
}

float FreezeLooper::matchLevel (ChannelState& state, const float* magnitudes, const float* phases, int numBins, float recordedPower) noexcept
{
    addToPlayedSum (state, magnitudes, phases, numBins, recordedPower);

    // One gain for both channels, so the stereo image holds.
    auto recorded = 0.0f;
    auto played = 0.0f;

    for (const auto& each : channels)
    {
        recorded += each.recordedLevel;
        played += each.playedLevel;
    }

    if (recorded <= silentMeanSquare || played <= silentMeanSquare)
        return 1.0f;

    const auto largest = dbToGain (largestLevelGainDb);
    return juce::jlimit (1.0f / largest, largest, std::sqrt (recorded / played));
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
