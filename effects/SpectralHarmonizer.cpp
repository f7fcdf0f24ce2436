#include "SpectralHarmonizer.h"

#include "EffectHelpers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using namespace effectHelpers;

namespace
{
/** Below these the copy is inaudible or indistinguishable from the dry signal, so frames pass unchanged. */
constexpr float minimumMix = 0.01f;
constexpr float minimumIntervalSemitones = 0.1f;
} // namespace

void SpectralHarmonizer::prepare (double, int newFftSize, int)
{
    jassert (newFftSize >= minFftSize && newFftSize <= maxFftSize);
    phaseStep = static_cast<float> (newFftSize / 4) * twoPi / static_cast<float> (newFftSize);

    // Assigning within capacity never reallocates, so only the first call allocates.
    for (auto& state : channels)
    {
        state.previousPhases.assign (maxBins, 0.0f);
        state.synthesisPhases.assign (maxBins, 0.0f);
        state.initialised = false;
    }

    inputMagnitudes.assign (maxBins, 0.0f);
    inputPhases.assign (maxBins, 0.0f);
    trueBins.assign (maxBins, 0.0f);
}

void SpectralHarmonizer::process (float* magnitudes, float* phases, int numBins, int channel) noexcept
{
    if (! isEffectChannel (channel) || phaseStep <= 0.0f)
        return;

    jassert (numBins > 0 && numBins <= maxBins);
    const auto n = numBins;
    auto& state = channels[(size_t) channel];

    if (mix < minimumMix || std::abs (interval) < minimumIntervalSemitones)
    {
        std::copy (phases, phases + n, state.previousPhases.begin());
        state.initialised = false;
        return;
    }

    auto* inMags = inputMagnitudes.data();
    auto* inPhases = inputPhases.data();
    auto* trueBin = trueBins.data();
    auto* previous = state.previousPhases.data();
    auto* synthesis = state.synthesisPhases.data();

    std::copy (magnitudes, magnitudes + n, inMags);
    std::copy (phases, phases + n, inPhases);

    trueBin[0] = 0.0f;

    for (int bin = 1; bin < n; ++bin)
    {
        auto d = inPhases[bin] - previous[bin] - static_cast<float> (bin) * phaseStep;
        d -= std::round (d / twoPi) * twoPi;
        trueBin[bin] = d / phaseStep + static_cast<float> (bin);
    }

    if (! state.initialised)
    {
        std::copy (inPhases, inPhases + n, synthesis);
        state.initialised = true;
    }

    const auto ratio = std::pow (2.0f, interval / 12.0f);

    for (int bin = 1; bin < n; ++bin)
    {
        const auto source = static_cast<float> (bin) / ratio;
        const auto lower = static_cast<int> (source);

        if (lower < 1 || lower + 1 >= n)
            continue;

        const auto f = source - static_cast<float> (lower);
        const auto m = (1.0f - f) * inMags[lower] + f * inMags[lower + 1];
        const auto t = (1.0f - f) * trueBin[lower] + f * trueBin[lower + 1];
        const auto s = wrapPhase (synthesis[bin] + t * phaseStep * ratio);
        synthesis[bin] = s;

        // The copy is added as a complex sum, so the dry signal stays at full level.
        const auto wet = m * mix;
        const auto re = std::cos (phases[bin]) * magnitudes[bin] + std::cos (s) * wet;
        const auto im = std::sin (phases[bin]) * magnitudes[bin] + std::sin (s) * wet;
        magnitudes[bin] = std::sqrt (re * re + im * im);
        phases[bin] = std::atan2 (im, re);
    }

    std::copy (inPhases, inPhases + n, previous);
}
