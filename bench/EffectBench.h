#pragma once

#include "effects/EffectHelpers.h"
#include "effects/SpectralEffect.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

/** Runs an effect's `process` on frames of a rich spectrum, one frame per iteration.
    The benchmark argument is the frame size (1024, 2048, 4096). */
namespace benchSupport
{
inline void runEffectPerFrame (benchmark::State& state, SpectralEffect& effect, double sampleRate = 48000.0)
{
    constexpr int numSourceFrames = 8;
    const auto fftSize = static_cast<int> (state.range (0));
    const auto numBins = fftSize / 2 + 1;
    effect.prepare (sampleRate, fftSize, 2);

    // A harmonic series whose phases move from frame to frame, so phase-vocoder effects see real motion.
    std::vector<std::vector<float>> sourceMagnitudes (numSourceFrames, std::vector<float> ((size_t) numBins));
    std::vector<std::vector<float>> sourcePhases (numSourceFrames, std::vector<float> ((size_t) numBins));

    for (int frame = 0; frame < numSourceFrames; ++frame)
    {
        for (int bin = 0; bin < numBins; ++bin)
        {
            sourceMagnitudes[(size_t) frame][(size_t) bin] = (bin % 8 == 4) ? 100.0f / (1.0f + static_cast<float> (bin) * 0.01f) : 0.5f;
            sourcePhases[(size_t) frame][(size_t) bin] = effectHelpers::wrapPhase (static_cast<float> (bin * frame) * 1.5707964f);
        }
    }

    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins);
    int frame = 0;

    for (auto _ : state)
    {
        const auto source = (size_t) (frame % numSourceFrames);
        std::copy (sourceMagnitudes[source].begin(), sourceMagnitudes[source].end(), magnitudes.begin());
        std::copy (sourcePhases[source].begin(), sourcePhases[source].end(), phases.begin());
        effect.process (magnitudes.data(), phases.data(), numBins, frame & 1);
        benchmark::DoNotOptimize (magnitudes.data());
        ++frame;
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace benchSupport
