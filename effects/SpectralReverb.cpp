#include "SpectralReverb.h"

#include "EffectHelpers.h"
#include "FastMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr int ringSize = SpectralReverb::preDelaySlots * maxBins;
constexpr int slotMask = SpectralReverb::preDelaySlots - 1;
static_assert ((SpectralReverb::preDelaySlots & slotMask) == 0, "the pre-delay ring wraps with a mask");

constexpr uint32_t firstPhaseSeed = 54321;
constexpr uint32_t phaseSeedStep = 13331;
constexpr uint32_t firstGainSeed = 0xC0FFEE;
constexpr uint32_t gainSeedStep = 1640531527;

// rt60 runs from 0.3 s at decay 0 to 15 s at decay 1.
constexpr float shortestRt60Seconds = 0.3f;
constexpr float rt60SpanSeconds = 14.7f;
constexpr float decayRangeDb = 60.0f;
constexpr float minHopSeconds = 1.0e-6f;

// Decay time scale per octave away from 1 kHz: higher bins ring shorter, lower ones longer.
constexpr float pivotHz = 1000.0f;
constexpr float scalePerOctave = 0.3f;
constexpr float minTimeScale = 0.5f;
constexpr float maxTimeScale = 1.5f;

// Input below 20 Hz never reaches the tail; from 80 Hz it reaches it fully.
constexpr float lowestFedHz = 20.0f;
constexpr float lowFadeSpanHz = 60.0f;

constexpr int maxPreDelayFrames = 8;

// Early reflections: taps this many frames behind the pre-delayed input, with their weights.
constexpr int numEarlyTaps = 4;
constexpr int earlyTapFrames[numEarlyTaps] { 2, 3, 5, 7 };
constexpr float earlyTapWeights[numEarlyTaps] { 0.55f, 0.45f, 0.35f, 0.28f };
constexpr float earlyLevel = 0.5f;

// Zero-mean per-frame wobble of the tail gain (a spread of 0.5 %): it roughens the tail
// without shortening it, so the decay stays on rt60 at every hop length.
constexpr float gainJitterSpread = 0.005f;

// Smoothing of the tail across neighbouring bins: the weights sum to 1.
constexpr float centreWeight = 0.84f;
constexpr float neighbourWeight = 0.08f;

constexpr float minDiffusion = 0.001f;
constexpr float tailOnlyMix = 0.999f;

inline float ringValue (const float* ring, int slot, int bin) noexcept
{
    return ring[slot * maxBins + bin];
}

// Each frame's draws from a seed are taken as this many runs of consecutive draws, side by
// side: a draw waits on the one before it, so one run at a time leaves the processor idle.
constexpr int numDrawRuns = 2;

/** The xorshift32 state the jump's number of draws after `state`. The generator is linear
    over bits (shifts and exclusive ors), so the state is the exclusive or of the images of
    its set bits; `columns` holds the image of each single bit. */
inline uint32_t jumped (uint32_t state, const std::array<uint32_t, SpectralReverb::stateBits>& columns) noexcept
{
    uint32_t result = 0;

    for (int bit = 0; bit < SpectralReverb::stateBits; ++bit)
        result ^= ((state >> bit) & 1u) != 0 ? columns[(size_t) bit] : 0u;

    return result;
}
} // namespace

void SpectralReverb::prepare (double newSampleRate, int newFftSize, int)
{
    sampleRate = newSampleRate;
    fftSize = newFftSize;

    // Same sizes after the first call, so this never reallocates on the audio thread.
    for (size_t channel = 0; channel < channels.size(); ++channel)
    {
        auto& state = channels[channel];
        state.tailMagnitude.assign (maxBins, 0.0f);
        state.tailPhase.assign (maxBins, 0.0f);
        state.preDelayRing.assign (ringSize, 0.0f);
        state.preDelayWrite = 0;
        state.phaseSeed = firstPhaseSeed + phaseSeedStep * static_cast<uint32_t> (channel);
        state.gainSeed = firstGainSeed - gainSeedStep * static_cast<uint32_t> (channel);
    }

    decayGain.assign (maxBins, 0.0f);
    injectionGain.assign (maxBins, 0.0f);
    lowWeight.assign (maxBins, 0.0f);
    timeScales.assign (maxBins, 0.0f);
    timeScaleBins = 0;
    work.assign (maxBins + 1, 0.0f);
    jitter.assign (maxBins, 0.0f);
    phaseJitter.assign (maxBins, 0.0f);
    tablesDirty = true;
    tableBins = 0;
    buildDrawJump (newFftSize / 2 / numDrawRuns);   // a frame has newFftSize / 2 + 1 bins
}

float SpectralReverb::baseGainPerHop (float decay, double sampleRate, int fftSize) noexcept
{
    const auto hopSeconds = std::max (effectHelpers::hopSeconds (sampleRate, fftSize), minHopSeconds);
    const auto rt60Seconds = decay * rt60SpanSeconds + shortestRt60Seconds;
    const auto frames = std::max (rt60Seconds / hopSeconds, 1.0f);
    return dbToGain (-(decayRangeDb / frames));
}

double SpectralReverb::secondsToFall (float decay, float preDelay, double fallDb, double sampleRate, int fftSize) noexcept
{
    // The gain jitter averages out and the smoothing across bins never lifts a bin above
    // its slowest neighbour, so the slowest bins' gain bounds the decay.
    const auto slowest = std::pow (static_cast<double> (baseGainPerHop (decay, sampleRate, fftSize)), 1.0 / maxTimeScale);
    const auto decayHops = std::ceil (fallDb / (-20.0 * std::log10 (slowest)));

    // The last input keeps entering through the pre-delay and the farthest early tap.
    const auto feedHops = std::clamp (static_cast<int> (std::round (preDelay * static_cast<float> (maxPreDelayFrames))), 0, maxPreDelayFrames)
                          + earlyTapFrames[numEarlyTaps - 1];
    const auto hopSeconds = static_cast<double> (std::max (effectHelpers::hopSeconds (sampleRate, fftSize), minHopSeconds));
    return (feedHops + decayHops) * hopSeconds;
}

void SpectralReverb::rebuildTables (int numBins) noexcept
{
    const auto rate = static_cast<float> (sampleRate);
    const auto binHz = rate / static_cast<float> (fftSize);
    const auto base = baseGainPerHop (decay, sampleRate, fftSize);

    // Each bin's time scale depends only on the rate and the frame size, so a decay that
    // moves every block (modulated) recomputes only the gains.
    if (sampleRate != timeScalesSampleRate || fftSize != timeScalesFftSize || numBins > timeScaleBins)
    {
        shortestScaleBin = 0;
        longestScaleBin = 0;

        for (int bin = 1; bin < numBins; ++bin)
        {
            const auto f = static_cast<float> (bin) * binHz;
            const auto timeScale = std::clamp (1.0f - scalePerOctave * std::log2 (std::max (f, lowestFedHz) / pivotHz),
                                               minTimeScale, maxTimeScale);
            timeScales[(size_t) bin] = timeScale;
            shortestScaleBin = timeScale == minTimeScale ? bin : shortestScaleBin;
            longestScaleBin = timeScale == maxTimeScale ? bin : longestScaleBin;
        }

        timeScalesSampleRate = sampleRate;
        timeScalesFftSize = fftSize;
        timeScaleBins = numBins;
    }

    // Most bins lie beyond the pivot's reach (above about 3.2 kHz, below about 315 Hz) at
    // a time scale's limit; their gain is worked out once, from a bin at that limit. Not
    // from the constant: the compiler would turn the power of 2 into a product, which can
    // differ from the library's power in the last bit.
    const auto shortestGain = std::pow (base, 1.0f / timeScales[(size_t) shortestScaleBin]);
    const auto longestGain = std::pow (base, 1.0f / timeScales[(size_t) longestScaleBin]);

    decayGain[0] = 0.0f;
    injectionGain[0] = 0.0f;
    lowWeight[0] = 0.0f;

    for (int bin = 1; bin < numBins; ++bin)
    {
        const auto f = static_cast<float> (bin) * binHz;
        const auto timeScale = timeScales[(size_t) bin];
        const auto gain = timeScale == minTimeScale ? shortestGain
                                                    : (timeScale == maxTimeScale ? longestGain : std::pow (base, 1.0f / timeScale));
        decayGain[(size_t) bin] = gain;
        injectionGain[(size_t) bin] = std::sqrt (std::max (0.0f, 1.0f - gain * gain));
        lowWeight[(size_t) bin] = std::clamp ((f - lowestFedHz) / lowFadeSpanHz, 0.0f, 1.0f);
    }

    tableBins = numBins;
    tablesDirty = false;
}

void SpectralReverb::buildDrawJump (int draws) noexcept
{
    for (int bit = 0; bit < stateBits; ++bit)
        jumpColumns[(size_t) bit] = 1u << bit;

    // All 32 columns advance side by side (a vector loop).
    for (int draw = 0; draw < draws; ++draw)
        for (auto& column : jumpColumns)
            xorshift32 (column);

    jumpDraws = draws;
}

BRINDLE_WIDE_PROCESS (SpectralReverb)

BRINDLE_ALWAYS_INLINE void SpectralReverb::processFrame (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel))
        return;

    auto& state = channels[(size_t) channel];

    if (state.tailMagnitude.empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);

    if (tablesDirty || numBins != tableBins)
        rebuildTables (numBins);

    const auto phaseStep = hopPhasePerBin;
    auto* ring = state.preDelayRing.data();
    auto* tail = state.tailMagnitude.data();
    auto* tailPhase = state.tailPhase.data();
    auto* unsmoothed = work.data();
    const auto w = state.preDelayWrite;

    std::copy (magnitudes, magnitudes + numBins, ring + w * maxBins);

    const auto preDelayFrames = std::clamp (static_cast<int> (std::round (preDelay * static_cast<float> (maxPreDelayFrames))),
                                            0, maxPreDelayFrames);
    const auto slotBack = [w] (int framesBack) noexcept { return (w - framesBack + SpectralReverb::preDelaySlots) & slotMask; };
    const auto directSlot = slotBack (preDelayFrames);
    int earlySlots[numEarlyTaps];

    for (int tap = 0; tap < numEarlyTaps; ++tap)
        earlySlots[tap] = slotBack (preDelayFrames + earlyTapFrames[tap]);

    unsmoothed[0] = 0.0f;
    tail[0] = 0.0f;

    if (numBins >= 2)
    {
        // The random draws form one chain per seed, so they are taken first, in bin
        // order; the per-bin arithmetic then runs as plain vector loops.
        auto* random = jitter.data();
        auto* phaseRandom = phaseJitter.data();
        const auto spread = diffusion;
        const auto diffused = spread > minDiffusion;
        // Run r takes the draws of bins 1 + r x perRun onwards, from the state the jump
        // carries the seed to r x perRun draws later; the last run also takes the draws left
        // over and leaves the state after the frame's last draw. The same draws in the same
        // bins as one chain in bin order.
        const auto perRun = (numBins - 1) / numDrawRuns;

        if (perRun != jumpDraws)
            buildDrawJump (perRun);

        uint32_t gainStates[numDrawRuns];
        uint32_t phaseStates[numDrawRuns];
        gainStates[0] = state.gainSeed;
        phaseStates[0] = state.phaseSeed;

        for (int run = 1; run < numDrawRuns; ++run)
        {
            gainStates[run] = jumped (gainStates[run - 1], jumpColumns);
            phaseStates[run] = jumped (phaseStates[run - 1], jumpColumns);
        }

        constexpr int lastRun = numDrawRuns - 1;
        const auto firstLeftOver = 1 + numDrawRuns * perRun;

        if (diffused)
        {
            for (int draw = 0; draw < perRun; ++draw)
            {
                for (int run = 0; run < numDrawRuns; ++run)
                {
                    const auto bin = 1 + run * perRun + draw;
                    random[bin] = uniformFromFullWord (xorshift32 (gainStates[run]));
                    phaseRandom[bin] = uniformFromFullWord (xorshift32 (phaseStates[run]));
                }
            }

            for (int bin = firstLeftOver; bin < numBins; ++bin)
            {
                random[bin] = uniformFromFullWord (xorshift32 (gainStates[lastRun]));
                phaseRandom[bin] = uniformFromFullWord (xorshift32 (phaseStates[lastRun]));
            }

            state.phaseSeed = phaseStates[lastRun];
        }
        else
        {
            for (int draw = 0; draw < perRun; ++draw)
                for (int run = 0; run < numDrawRuns; ++run)
                    random[1 + run * perRun + draw] = uniformFromFullWord (xorshift32 (gainStates[run]));

            for (int bin = firstLeftOver; bin < numBins; ++bin)
                random[bin] = uniformFromFullWord (xorshift32 (gainStates[lastRun]));
        }

        state.gainSeed = gainStates[lastRun];

        for (int bin = 1; bin < numBins; ++bin)
        {
            const auto wobble = 1.0f + gainJitterSpread * (0.5f - random[bin]);
            const auto m = flushTiny (wobble * decayGain[(size_t) bin] * tail[bin]);
            const auto feed = injectionGain[(size_t) bin] * lowWeight[(size_t) bin];
            const auto direct = feed * ringValue (ring, directSlot, bin);

            auto taps = 0.0f;

            for (int tap = 0; tap < numEarlyTaps; ++tap)
                taps += earlyTapWeights[tap] * ringValue (ring, earlySlots[tap], bin);

            const auto early = earlyLevel * feed * taps;
            unsmoothed[bin] = std::sqrt (m * m + direct * direct + early * early);
        }

        const auto blend = mix;

        if (diffused)
        {
            for (int bin = 1; bin < numBins; ++bin)
                random[bin] = (2.0f * phaseRandom[bin] - 1.0f) * spread * pi;
        }
        else
        {
            std::fill (random + 1, random + numBins, 0.0f);
        }

        // Bin 0 and the entry past the last bin read as silence in the smoothing.
        unsmoothed[numBins] = 0.0f;

        for (int bin = 1; bin < numBins; ++bin)
        {
            tail[bin] = centreWeight * unsmoothed[bin] + neighbourWeight * (unsmoothed[bin - 1] + unsmoothed[bin + 1]);
            tailPhase[bin] = wrapPhase (static_cast<float> (bin) * phaseStep + tailPhase[bin] + random[bin]);
        }

        if (blend >= tailOnlyMix)
        {
            std::copy (tail + 1, tail + numBins, magnitudes + 1);
            std::copy (tailPhase + 1, tailPhase + numBins, phases + 1);
        }
        else
        {
            for (int bin = 1; bin < numBins; ++bin)
            {
                magnitudes[bin] *= 1.0f - blend;
                addPolar (magnitudes[bin], phases[bin], blend * tail[bin], tailPhase[bin]);
            }
        }
    }

    state.preDelayWrite = (w + 1) & slotMask;
}

void SpectralReverb::clearTails() noexcept
{
    for (auto& state : channels)
    {
        std::fill (state.tailMagnitude.begin(), state.tailMagnitude.end(), 0.0f);
        std::fill (state.preDelayRing.begin(), state.preDelayRing.end(), 0.0f);
    }
}
