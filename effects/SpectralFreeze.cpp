#include "SpectralFreeze.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr float decayRetentionPerReferenceHop = 0.98f;      // magnitude retention in Decay mode
constexpr float accumulateRetentionPerReferenceHop = 0.95f;
constexpr float stochasticPhaseSpreadRadians = 0.3f;
constexpr uint32_t firstChannelSeed = 12345;
constexpr uint32_t channelSeedStep = 7919;
} // namespace

void SpectralFreeze::prepare (double sampleRate, int newFftSize, int)
{
    const auto previousFftSize = fftSize;

    fftSize = newFftSize;
    const auto hopRatio = effectHelpers::hopRatio (sampleRate, newFftSize);
    decayPerHop = rescaleCoefficient (decayRetentionPerReferenceHop, hopRatio);
    accumulateCoefficient = 1.0f - std::pow (accumulateRetentionPerReferenceHop, hopRatio);

    if (previousFftSize == 0)
    {
        remapScratch.assign (maxBins, 0.0f);
        phaseJitter.assign (maxBins, 0.0f);

        for (size_t channel = 0; channel < channels.size(); ++channel)
        {
            auto& state = channels[channel];
            state.magnitudes.assign (maxBins, 0.0f);
            state.phases.assign (maxBins, 0.0f);
            state.captured = false;
            state.capturedFftSize = 0;
            state.randomState = firstChannelSeed + channelSeedStep * static_cast<uint32_t> (channel);
        }

        return;
    }

    for (auto& state : channels)
    {
        if (! state.captured)
            continue;

        // A held spectrum keeps its sound across a frame-size change: its bins move
        // to the new grid by frequency, and the phases restart.
        if (state.capturedFftSize != newFftSize)
            remapToFrameSize (state, newFftSize);

        std::fill (state.phases.begin(), state.phases.end(), 0.0f);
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

void SpectralFreeze::capture (ChannelState& state, const float* magnitudes, const float* phases, int numBins) noexcept
{
    std::copy (magnitudes, magnitudes + numBins, state.magnitudes.begin());
    std::copy (phases, phases + numBins, state.phases.begin());
    state.captured = true;
    state.capturedFftSize = fftSize;
}

void SpectralFreeze::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || fftSize == 0)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    auto& state = channels[(size_t) channel];

    if (! active)
    {
        capture (state, magnitudes, phases, numBins);
        return;
    }

    if (! state.captured)
        capture (state, magnitudes, phases, numBins);

    const auto phaseStepPerBin = hopPhasePerBin;
    auto* held = state.magnitudes.data();
    auto* heldPhases = state.phases.data();

    switch (mode)
    {
        case accumulateMode:
        {
            const auto a = accumulateCoefficient;

            for (int bin = 0; bin < numBins; ++bin)
            {
                const auto m = flushTiny (a * magnitudes[bin] + (1.0f - a) * held[bin]);
                held[bin] = m;
                magnitudes[bin] = m;
            }
            break;
        }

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

    if (mode == stochasticMode)
    {
        // The draws form one chain, taken first in bin order; the phases then advance as a vector loop.
        auto* jitter = phaseJitter.data();

        for (int bin = 0; bin < numBins; ++bin)
            jitter[bin] = (2.0f * uniformFromFullWord (xorshift32 (state.randomState)) - 1.0f) * stochasticPhaseSpreadRadians;

        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto p = wrapPhase (static_cast<float> (bin) * phaseStepPerBin + heldPhases[bin] + jitter[bin]);
            heldPhases[bin] = p;
            phases[bin] = p;
        }
    }
    else
    {
        for (int bin = 0; bin < numBins; ++bin)
        {
            const auto p = wrapPhase (static_cast<float> (bin) * phaseStepPerBin + heldPhases[bin]);
            heldPhases[bin] = p;
            phases[bin] = p;
        }
    }
}
