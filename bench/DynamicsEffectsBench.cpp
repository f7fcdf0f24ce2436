/*
 * Measures what one frame costs in the gate, compressor, tilt and filter effects, and in the
 * transform and polar conversions around them. Each effect function sets its fields, then hands
 * the effect to runEffectPerFrame, which prepares it once outside the timed loop and runs it on
 * fresh copies of a synthetic spectrum. The rebuild variants use the same settings as the plain
 * ones, so the gap between the two timings is the cost of marking the effect dirty at each frame.
 */
#include "EffectBench.h"

#include "effects/FftPlanning.h"

#include "effects/FastMath.h"
#include "effects/SpectralCompress.h"
#include "effects/SpectralFilter.h"
#include "effects/SpectralGate.h"
#include "effects/SpectralTilt.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
void spectralGate (benchmark::State& state)
{
    SpectralGate gate;
    gate.thresholdDb = -40.0f;   // the bench spectrum's partials open, the floor between them closes
    benchSupport::runEffectPerFrame (state, gate);
}

void spectralCompress (benchmark::State& state)
{
    SpectralCompress compressor;
    compressor.thresholdDb = -40.0f;
    // Assigning thresholdDb does not touch this field, so the two are kept in step by hand:
    // 10^(-40 / 20) = 0.01.
    compressor.thresholdLinear = std::pow (10.0f, compressor.thresholdDb / 20.0f);
    benchSupport::runEffectPerFrame (state, compressor);
}

void spectralTilt (benchmark::State& state)
{
    SpectralTilt tilt;
    tilt.tilt = 0.5f;
    benchSupport::runEffectPerFrame (state, tilt);
}

void spectralTiltRebuildEveryFrame (benchmark::State& state)
{
    // The settings go on the inner effect, because the wrapper only sets the flag and forwards the
    // calls.
    benchSupport::RebuildEveryFrame<SpectralTilt, &SpectralTilt::dirty> tilt;
    tilt.effect.tilt = 0.5f;
    benchSupport::runEffectPerFrame (state, tilt);
}

void spectralFilter (benchmark::State& state)
{
    SpectralFilter filter;
    filter.lowCut = 200.0f;
    filter.highCut = 5000.0f;
    benchSupport::runEffectPerFrame (state, filter);
}

void spectralFilterRebuildEveryFrame (benchmark::State& state)
{
    benchSupport::RebuildEveryFrame<SpectralFilter, &SpectralFilter::dirty> filter;
    filter.effect.lowCut = 200.0f;
    filter.effect.highCut = 5000.0f;
    benchSupport::runEffectPerFrame (state, filter);
}

/** Baseline: what the frame engine spends on one frame around the effects (forward transform,
    magnitude and phase, rebuild, inverse transform), with its vectorised polar conversions. */
void stftFrameBaseline (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    const auto numBins = fftSize / 2 + 1;
    const auto transform = fftPlanning::makeTransform (benchSupport::orderForSize (fftSize));
    auto& fft = *transform;
    // JUCE's real-only transforms work in place and need twice the frame size: 2048 floats for
    // 1024 samples, of which the 513 bins fill 1026 as real and imaginary pairs.
    std::vector<float> frame ((size_t) (2 * fftSize));
    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins);
    benchSupport::fillWithNoise (frame.data(), fftSize, 1);

    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (frame.data(), true);
        fastMath::toPolar (frame.data(), magnitudes.data(), phases.data(), numBins);
        fastMath::fromPolar (magnitudes.data(), phases.data(), frame.data(), numBins);
        // JUCE's inverse scales by 1 / fftSize, so the frame can feed the next iteration without
        // its level growing.
        fft.performRealOnlyInverseTransform (frame.data());
        benchmark::DoNotOptimize (frame.data());
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (stftFrameBaseline)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralGate)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralCompress)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralTilt)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralTiltRebuildEveryFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralFilter)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralFilterRebuildEveryFrame)->Apply (benchSupport::frameSizes);
