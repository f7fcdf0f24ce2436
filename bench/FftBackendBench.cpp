// The transform pair of one frame (forward real transform, inverse real transform) as
// the frame engine runs it through juce::dsp::FFT made by fftPlanning (JUCE's in-place,
// unaligned problems, with the stored measured plans), and, in a static FFTW build, as FFTW
// itself runs it with a measured plan on aligned, separate buffers: what alignment and a
// separate output would buy on top.

#include "EffectBench.h"
#include "FftBackend.h"

#include "effects/FftPlanning.h"
#include "engine/FftScratchArena.h"
#include "engine/SpectralChain.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>
#endif

#include <vector>

namespace
{
void juceTransformPair (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    const auto fft = fftPlanning::makeTransform (benchSupport::orderForSize (fftSize));
    std::vector<float> frame ((size_t) (2 * fftSize), 0.0f);
    benchSupport::fillWithNoise (frame.data(), fftSize, 5);

    // As in the frame engine, FFTW's buffered transforms take their scratch from an arena.
    FftScratchArena arena;
    arena.allocate (SpectralChain::fftScratchBytes);
    const FftScratchArena::ScopedUse scratch (arena);

    for (auto _ : state)
    {
        benchSupport::transformPair (*fft, frame.data());
        benchmark::DoNotOptimize (frame.data());
    }

    state.SetLabel (benchSupport::fftBackendName());
}

BENCHMARK (juceTransformPair)->Apply (benchSupport::frameSizes);

#if JUCE_DSP_USE_STATIC_FFTW
void fftwMeasuredTransformPair (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    auto* input = static_cast<float*> (fftwf_malloc (sizeof (float) * (size_t) fftSize));
    auto* spectrum = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size_t) (fftSize / 2 + 1)));
    auto* forward = fftwf_plan_dft_r2c_1d (fftSize, input, spectrum, FFTW_MEASURE);
    auto* inverse = fftwf_plan_dft_c2r_1d (fftSize, spectrum, input, FFTW_MEASURE);
    benchSupport::fillWithNoise (input, fftSize, 5);

    for (auto _ : state)
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        benchmark::DoNotOptimize (input);
    }

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (spectrum);
    fftwf_free (input);
    state.SetLabel ("FFTW_MEASURE, aligned, out of place (not used by the plug-in)");
}

BENCHMARK (fftwMeasuredTransformPair)->Apply (benchSupport::frameSizes);
#endif
} // namespace
