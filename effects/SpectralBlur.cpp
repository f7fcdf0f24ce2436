/*
 * Runs a one-pole low-pass over each bin's magnitude from frame to frame, separately per channel,
 * and leaves phases as they came; process passes frames through unchanged until prepare has sized
 * the state.
 */
#include "SpectralBlur.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

void SpectralBlur::prepare (double sampleRate, int fftSize, int)
{
    hopRatio = effectHelpers::hopRatio (sampleRate, fftSize);
    // Derived again from the stored decay, so a setDecay made before this call or at another frame
    // size still holds.
    coefficient = rescaleCoefficient (decay, hopRatio);

    // Same size after the first call, so this never reallocates on the audio thread.
    for (auto& magnitudes : smoothed)
        magnitudes.assign (maxBins, 0.0f);
}

void SpectralBlur::setDecay (float newDecay) noexcept
{
    decay = newDecay;
    coefficient = rescaleCoefficient (decay, hopRatio);
}

void SpectralBlur::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    juce::ignoreUnused (phases);

    if (! isEffectChannel (channel) || smoothed[(size_t) channel].empty())
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto c = coefficient;
    auto* state = smoothed[(size_t) channel].data();

    for (int bin = 0; bin < numBins; ++bin)
    {
        // With c at 0.5, a steady input of 1 gives 0.5, 0.75, 0.875 from cleared state.
        const auto y = flushTiny ((1.0f - c) * magnitudes[bin] + c * state[bin]);
        state[bin] = y;
        magnitudes[bin] = y;
    }
}

double SpectralBlur::secondsToFall (float decay, double fallDb, double sampleRate, int fftSize) noexcept
{
    // With the input silent every frame multiplies each bin by the coefficient.
    const auto perHop = static_cast<double> (rescaleCoefficient (decay, effectHelpers::hopRatio (sampleRate, fftSize)));

    if (perHop <= 0.0)
        return 0.0;

    // Rounded up to whole hops: at 0.5 per hop each loses about 6.02 dB, so 60 dB takes 10.
    const auto hops = std::ceil (fallDb / (-20.0 * std::log10 (perHop)));
    return hops * static_cast<double> (effectHelpers::hopSeconds (sampleRate, fftSize));
}
