#include "FreezeLooper.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
constexpr size_t ringSize = (size_t) FreezeLooper::ringFrames * (size_t) maxBins;
} // namespace

void FreezeLooper::prepare (double, int newFftSize, int)
{
    fftSize = newFftSize;
    playing = false;

    for (auto& state : channels)
    {
        // Slots beyond recordedCount are never read, so after the first call (which
        // allocates) emptying the rings is only a matter of the counters: this runs on
        // the audio thread at every frame-size switch.
        if (state.magnitudeRing.size() != ringSize)
        {
            state.magnitudeRing.assign (ringSize, 0.0f);
            state.phaseRing.assign (ringSize, 0.0f);
        }

        state.writeIndex = 0;
        state.recordedCount = 0;
        state.readPosition = 0.0f;
    }
}

void FreezeLooper::record (ChannelState& state, const float* magnitudes, const float* phases, int numBins) noexcept
{
    const auto offset = (size_t) state.writeIndex * (size_t) maxBins;
    std::copy (magnitudes, magnitudes + numBins, state.magnitudeRing.begin() + (std::ptrdiff_t) offset);
    std::copy (phases, phases + numBins, state.phaseRing.begin() + (std::ptrdiff_t) offset);

    state.writeIndex = (state.writeIndex + 1) % ringFrames;
    state.recordedCount = std::min (state.recordedCount + 1, ringFrames);
}

void FreezeLooper::play (ChannelState& state, float* magnitudes, float* phases, int numBins) const noexcept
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
    const auto oldest = (state.writeIndex - count + ringFrames) % ringFrames;
    const auto slotA = (whole + oldest) % ringFrames;
    const auto slotB = ((whole + 1) % count + oldest) % ringFrames;

    const auto* magnitudesA = state.magnitudeRing.data() + (size_t) slotA * (size_t) maxBins;
    const auto* magnitudesB = state.magnitudeRing.data() + (size_t) slotB * (size_t) maxBins;
    const auto* phasesA = state.phaseRing.data() + (size_t) slotA * (size_t) maxBins;
    const auto* phasesB = state.phaseRing.data() + (size_t) slotB * (size_t) maxBins;

    auto outOfRange = 0;

    for (int bin = 0; bin < numBins; ++bin)
    {
        magnitudes[bin] = (1.0f - fraction) * magnitudesA[bin] + fraction * magnitudesB[bin];

        // Phases move along the shorter arc between the two recorded frames; one turn
        // either way brings the result back into [-pi, pi) unless a recorded phase lay
        // outside it, which the rare second pass below handles.
        const auto difference = shorterArc (phasesB[bin] - phasesA[bin]);

        auto phase = phasesA[bin] + fraction * difference;
        phase -= phase >= pi ? twoPi : 0.0f;
        phase += phase < -pi ? twoPi : 0.0f;
        phases[bin] = phase;
        outOfRange |= (phase < -pi || phase >= pi) ? 1 : 0;
    }

    if (outOfRange != 0)
        for (int bin = 0; bin < numBins; ++bin)
            if (phases[bin] < -pi || phases[bin] >= pi)
                phases[bin] = wrapPhase (phases[bin]);

    // The wrapped position is kept, so a held position stays put and a moving one
    // never drifts far from the ring.
    state.readPosition = position;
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
            each.readPosition = 0.0f;

        playing = true;
    }

    play (state, magnitudes, phases, numBins);

    if (std::abs (speed) >= holdSpeed)
        state.readPosition += speed;
}
