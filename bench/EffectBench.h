#pragma once

#include "effects/EffectHelpers.h"
#include "effects/SpectralEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

/** Runs an effect's `process` on a steady frame of a rich spectrum, one frame per iteration.
    The benchmark argument is the frame size (1024, 2048, 4096). */
namespace benchSupport
{
inline void runEffectPerFrame (benchmark::State& state, SpectralEffect& effect, double sampleRate = 48000.0)
{
    const auto fftSize = static_cast<int> (state.range (0));
    const auto numBins = fftSize / 2 + 1;
    effect.prepare (sampleRate, fftSize, 2);

    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins);
    int frame = 0;

    for (auto _ : state)
    {
        // A harmonic series with a moving phase, so phase-vocoder effects see real motion.
        for (int bin = 0; bin < numBins; ++bin)
        {
            magnitudes[(size_t) bin] = (bin % 8 == 4) ? 100.0f / (1.0f + static_cast<float> (bin) * 0.01f) : 0.5f;
            phases[(size_t) bin] = effectHelpers::wrapPhase (static_cast<float> (bin * frame) * 1.5707964f);
        }

        effect.process (magnitudes.data(), phases.data(), numBins, frame & 1);
        benchmark::DoNotOptimize (magnitudes.data());
        ++frame;
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace benchSupport
