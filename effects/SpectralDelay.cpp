#include "SpectralDelay.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr int longestDelayFrames = SpectralDelay::ringFrames - 1;   // 255
constexpr int shortestDelayFrames = 1;
constexpr auto longestDelayFramesFloat = static_cast<float> (longestDelayFrames);
constexpr int ringSize = SpectralDelay::ringFrames * maxBins;
constexpr int slotMask = SpectralDelay::ringFrames - 1;
static_assert ((SpectralDelay::ringFrames & slotMask) == 0, "the ring's slots wrap with a mask");

// Past the last slot the ring holds one complex zero, which silent reads point at.
constexpr int silentPosition = 2 * ringSize;

constexpr int numSyncDivisions = 10;
constexpr float beatsPerDivision[numSyncDivisions] { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f,
                                                      0.6666667f, 0.33333334f, 1.5f, 0.75f };
constexpr float secondsPerMinute = 60.0f;

constexpr float smoothingShare = 0.2f;           // of the remaining distance, per frame
constexpr float maxSmoothingStepFrames = 2.0f;
constexpr float snapDistanceFrames = 0.01f;
constexpr float topBinFeedbackLoss = 0.15f;      // the top bin gets 15 % less feedback than bin 0 would
constexpr float delayedOnlyMix = 0.999f;
} // namespace

void SpectralDelay::prepare (double newSampleRate, int newFftSize, int)
{
    sampleRate = newSampleRate;
    fftSize = newFftSize;

    for (auto& state : channels)
    {
        // Only the first call sizes the rings; after that the cleared counts hide
        // their old content, so a frame-size switch never rewrites 8 MB.
        if (state.ring.empty())
            state.ring.assign (2 * ringSize + 2, 0.0f);

        state.writeIndex.assign (maxBins, 0);
        state.framesWritten.assign (maxBins, 0);
        state.smoothedDelay = -1.0f;
    }

    inputReals.assign (maxBins, 0.0f);
    inputImags.assign (maxBins, 0.0f);
    readPositions.assign (maxBins, 0);
    feedbackGains.assign (maxBins, 0.0f);
    delayedReals.assign (maxBins, 0.0f);
    delayedImags.assign (maxBins, 0.0f);
}

float SpectralDelay::targetDelayFrames() const noexcept
{
    return delayFramesFor (time, syncEnabled, syncDivision, bpm, sampleRate, fftSize);
}

float SpectralDelay::delayFramesFor (float time, bool sync, int division, double tempoBpm, double sampleRate, int fftSize) noexcept
{
    if (sync && tempoBpm > 0.0)
    {
        const auto index = std::clamp (division, 0, numSyncDivisions - 1);
        const auto frames = beatsPerDivision[index] * secondsPerMinute / static_cast<float> (tempoBpm)
                            / effectHelpers::hopSeconds (sampleRate, fftSize);
        return std::min (frames, longestDelayFramesFloat);
    }

    return time * longestDelayFramesFloat;
}

double SpectralDelay::secondsToFall (float delayFrames, float feedbackGain, double fallDb, double sampleRate, int fftSize) noexcept
{
    // The longest delay any bin gets is the full one (the curve only shortens), rounded as
    // process rounds it. The first echo comes back at the input's level, each later one at
    // most `feedback` times the one before (the lowest bin; higher ones get less).
    const auto frames = std::clamp (static_cast<int> (delayFrames + 0.5f), shortestDelayFrames, longestDelayFrames);
    const auto gain = static_cast<double> (std::clamp (feedbackGain, 0.0f, 1.0f));
    const auto laterEchoes = gain > 0.0 ? std::ceil (fallDb / (-20.0 * std::log10 (gain))) : 0.0;
    return (1.0 + laterEchoes) * frames * static_cast<double> (effectHelpers::hopSeconds (sampleRate, fftSize));
}

BRINDLE_WIDE_PROCESS (SpectralDelay)

BRINDLE_ALWAYS_INLINE void SpectralDelay::processFrame (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    auto& state = channels[(size_t) channel];

    if (state.ring.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    const auto target = targetDelayFrames();
    auto used = target;

    if (state.smoothedDelay < 0.0f)
    {
        state.smoothedDelay = target;
    }
    else
    {
        const auto step = std::clamp ((target - state.smoothedDelay) * smoothingShare,
                                      -maxSmoothingStepFrames, maxSmoothingStepFrames);
        state.smoothedDelay += step;

        if (std::abs (target - state.smoothedDelay) < snapDistanceFrames)
            state.smoothedDelay = target;
        else
            used = state.smoothedDelay;
    }

    if (numBins < 2)
        return;

    const auto n = static_cast<float> (numBins);
    const auto inverseBins = 1.0f / n;
    const auto c = curve;
    const auto blend = mix;
    auto* ring = state.ring.data();
    auto* writeIndex = state.writeIndex.data();
    auto* framesWritten = state.framesWritten.data();
    auto* inputReal = inputReals.data();
    auto* inputImag = inputImags.data();
    auto* readFrom = readPositions.data();
    auto* gains = feedbackGains.data();

    // Per bin: the frame as a complex value, where the delayed value sits in the ring
    // (-1 for silence) and the feedback gain; all as vector loops.
    for (int bin = 1; bin < numBins; ++bin)
    {
        float sine, cosine;
        fastMath::sincos (phases[bin], sine, cosine);
        inputReal[bin] = cosine * magnitudes[bin];
        inputImag[bin] = sine * magnitudes[bin];
    }

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto f = static_cast<float> (bin) / n;
        const auto factor = c > 0.0f ? c * f + (1.0f - c) : (1.0f + c) - (1.0f - f) * c;

        // A delay of 0 would read the slot about to be overwritten, i.e. the oldest
        // frame of the ring: the shortest setting must give the shortest delay.
        const auto delayFrames = std::clamp (static_cast<int> (factor * used + 0.5f), shortestDelayFrames, longestDelayFrames);

        // The slot delayFrames back was written delayFrames frames ago; if that was
        // before the last clear, it holds silence.
        const auto readSlot = (writeIndex[bin] - delayFrames + ringFrames) & slotMask;
        const auto position = 2 * (readSlot * maxBins + bin);
        readFrom[bin] = delayFrames <= framesWritten[bin] ? position : -1;
        gains[bin] = (1.0f - (static_cast<float> (bin) * inverseBins) * topBinFeedbackLoss) * feedback;
    }

    // The ring's reads and writes. The delayed output goes into magnitudes (real part)
    // and phases (imaginary part) and is turned into magnitude and phase afterwards.
    // Every bin writes the same slot unless the bin count changed without a prepare; then
    // the frame writes one contiguous row, and after the reads (a gather, scalar) are taken
    // into work arrays the writes and the mix run as a vector loop.
    auto differentSlots = 0;

    for (int bin = 1; bin < numBins; ++bin)
        differentSlots |= writeIndex[bin] ^ writeIndex[1];

    if (differentSlots == 0)
    {
        auto* delayedReal = delayedReals.data();
        auto* delayedImag = delayedImags.data();

        // A silent read points at the two zeros past the last slot.
        for (int bin = 1; bin < numBins; ++bin)
        {
            const auto position = readFrom[bin] >= 0 ? readFrom[bin] : silentPosition;
            delayedReal[bin] = ring[position];
            delayedImag[bin] = ring[position + 1];
        }

        auto* row = ring + 2 * writeIndex[1] * maxBins;

        // Two passes: one loop through all eight arrays would need more alias checks than
        // the compiler makes before it gives up vectorising.
        for (int bin = 1; bin < numBins; ++bin)
        {
            const auto g = gains[bin];
            row[2 * bin] = flushTiny (inputReal[bin] + g * delayedReal[bin]);
            row[2 * bin + 1] = flushTiny (inputImag[bin] + g * delayedImag[bin]);
        }

        for (int bin = 1; bin < numBins; ++bin)
        {
            const auto delayedRe = delayedReal[bin];
            const auto delayedIm = delayedImag[bin];
            const auto inputRe = inputReal[bin];
            const auto inputIm = inputImag[bin];
            const auto mixedRe = blend * delayedRe + (1.0f - blend) * inputRe;
            const auto mixedIm = blend * delayedIm + (1.0f - blend) * inputIm;
            magnitudes[bin] = blend < delayedOnlyMix ? mixedRe : delayedRe;
            phases[bin] = blend < delayedOnlyMix ? mixedIm : delayedIm;
        }
    }
    else
    {
        for (int bin = 1; bin < numBins; ++bin)
        {
            const auto position = readFrom[bin];
            const auto delayedRe = position >= 0 ? ring[position] : 0.0f;
            const auto delayedIm = position >= 0 ? ring[position + 1] : 0.0f;
            const auto inputRe = inputReal[bin];
            const auto inputIm = inputImag[bin];
            const auto g = gains[bin];
            auto* written = ring + 2 * (writeIndex[bin] * maxBins + bin);
            written[0] = flushTiny (inputRe + g * delayedRe);
            written[1] = flushTiny (inputIm + g * delayedIm);

            auto outRe = delayedRe;
            auto outIm = delayedIm;

            if (blend < delayedOnlyMix)
            {
                outRe = blend * delayedRe + (1.0f - blend) * inputRe;
                outIm = blend * delayedIm + (1.0f - blend) * inputIm;
            }

            magnitudes[bin] = outRe;
            phases[bin] = outIm;
        }
    }

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto outRe = magnitudes[bin];
        const auto outIm = phases[bin];
        magnitudes[bin] = std::sqrt (outRe * outRe + outIm * outIm);
        phases[bin] = fastMath::atan2 (outIm, outRe);
        writeIndex[bin] = (writeIndex[bin] + 1) & slotMask;
        framesWritten[bin] = std::min (framesWritten[bin] + 1, ringFrames);
    }
}

void SpectralDelay::clearRings() noexcept
{
    for (auto& state : channels)
    {
        std::fill (state.framesWritten.begin(), state.framesWritten.end(), 0);
        state.smoothedDelay = -1.0f;
    }
}
