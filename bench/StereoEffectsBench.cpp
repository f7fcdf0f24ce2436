// Per-frame cost of the freeze looper, the stereo effect, the ducker and the
// cross-synthesis, beside the bare transform pair of a frame at the same size.

#include "EffectBench.h"

#include "effects/FftPlanning.h"

#include "effects/CrossSynthesis.h"
#include "effects/FreezeLooper.h"
#include "effects/SpectralDucker.h"
#include "effects/SpectralStereo.h"

#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <vector>

namespace
{
/** Forwards to an effect and sets it up after every prepare (a prepare empties the looper's ring
    and makes the cross-synthesis forget its sidechain). */
class SetUpAfterPrepare : public SpectralEffect
{
public:
    // The wrapper keeps a reference to the effect but owns the callback, so the effect and
    // whatever the callback captures by reference must outlive it.
    SetUpAfterPrepare (SpectralEffect& effectToRun, std::function<void (int)> setUpForFftSize)
        : effect (effectToRun), setUp (std::move (setUpForFftSize))
    {
    }

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override
    {
        effect.process (magnitudes, phases, numBins, channel);
    }

    void prepare (double sampleRate, int fftSize, int numChannels) override
    {
        // The effect is prepared before the callback runs; in the other order the prepare would
        // wipe what the callback had just set up.
        effect.prepare (sampleRate, fftSize, numChannels);
        setUp (fftSize);
    }

private:
    SpectralEffect& effect;
    std::function<void (int)> setUp;
};

/** A sidechain spectrum loud enough to cross any threshold in every fourth bin. */
struct SidechainSpectrum
{
    // Both arrays hold maxBins entries whatever the frame size, and the bins above fftSize / 2
    // stay at zero. At a frame of 1024 the loop fills bins 0 to 512.
    explicit SidechainSpectrum (int fftSize)
        : magnitudes ((size_t) effectHelpers::maxBins, 0.0f), phases ((size_t) effectHelpers::maxBins, 0.0f)
    {
        for (int bin = 0; bin < fftSize / 2 + 1; ++bin)
        {
            // At a frame of 1024, bins 0, 4, 8 and so on up to 512 get 1024.0, and the three bins
            // between each pair get 0.01.
            magnitudes[(size_t) bin] = bin % 4 == 0 ? static_cast<float> (fftSize) : 0.01f;
            phases[(size_t) bin] = effectHelpers::wrapPhase (static_cast<float> (bin) * 0.7f);
        }
    }

    std::vector<float> magnitudes;
    std::vector<float> phases;
};

// Feeds ringFrames constant frames to each of two channels with active off, then switches it on,
// so that playback starts from a full ring. The looper must already be prepared for this size.
void recordFullRing (FreezeLooper& looper, int fftSize)
{
    const auto numBins = fftSize / 2 + 1;
    std::vector<float> magnitudes ((size_t) numBins, 1.0f);
    std::vector<float> phases ((size_t) numBins, 0.5f);
    // A repeated prepare finds active still true from the end of the previous fill, so it has to
    // be cleared before new frames go in.
    looper.active = false;

    for (int frame = 0; frame < FreezeLooper::ringFrames; ++frame)
    {
        looper.process (magnitudes.data(), phases.data(), numBins, 0);
        looper.process (magnitudes.data(), phases.data(), numBins, 1);
    }

    looper.active = true;
}

/** The transform pair of a frame beside the effects. Unlike `juceTransformPair` it refills the
    frame before every pair, inside the timing, and runs without a scratch arena. */
void stereoEffectsBaselineTransformPair (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    const auto transform = fftPlanning::makeTransform (benchSupport::orderForSize (fftSize));
    auto& fft = *transform;
    // The buffer is twice the frame length. The loop below rewrites the first fftSize floats, and
    // the upper half keeps whatever the last pair left there.
    std::vector<float> frame ((size_t) (2 * fftSize), 0.0f);

    for (auto _ : state)
    {
        // The refill gives each pair the same repeating ramp from 0.0 to 0.6, where otherwise it
        // would start from the result of the pair before.
        for (int i = 0; i < fftSize; ++i)
            frame[(size_t) i] = static_cast<float> (i % 7) * 0.1f;

        benchSupport::transformPair (fft, frame.data());
        benchmark::DoNotOptimize (frame.data());
    }

    // One item is one frame, so the reported items per second are transform pairs per second.
    state.SetItemsProcessed (state.iterations());
}

void freezeLooperRecording (benchmark::State& state)
{
    FreezeLooper looper;
    benchSupport::runEffectPerFrame (state, looper);
}

void freezeLooperPlayingAtHalfSpeed (benchmark::State& state)
{
    FreezeLooper looper;
    looper.speed = 0.5f;
    // The ring is filled inside prepare, after the looper's own. The looper is declared before the
    // wrapper, so it outlives both the reference and the callback.
    SetUpAfterPrepare playing (looper, [&] (int fftSize) { recordFullRing (looper, fftSize); });
    benchSupport::runEffectPerFrame (state, playing);
}

void spectralStereo (benchmark::State& state, int mode, float width)
{
    SpectralStereo stereo;
    stereo.mode = mode;
    stereo.width = width;
    benchSupport::runEffectPerFrame (state, stereo);
}

void spectralDucker (benchmark::State& state)
{
    // The spectrum lives until the benchmark returns, so the pointers given to the ducker stay
    // valid for the whole run, however long it holds them.
    const SidechainSpectrum sidechain (static_cast<int> (state.range (0)));
    SpectralDucker ducker;
    ducker.amount = 0.7f;
    SetUpAfterPrepare fed (ducker, [&] (int fftSize)
    {
        ducker.setRelease (0.2f);
        ducker.setSidechain (sidechain.magnitudes.data(), sidechain.phases.data(), fftSize / 2 + 1);
    });
    benchSupport::runEffectPerFrame (state, fed);
}

void crossSynthesis (benchmark::State& state, int mode)
{
    const SidechainSpectrum sidechain (static_cast<int> (state.range (0)));
    CrossSynthesis cross;
    cross.mode = mode;
    cross.blend = 0.6f;
    // The mode and the blend are set once, while the sidechain is handed over again after each
    // prepare.
    SetUpAfterPrepare fed (cross, [&] (int fftSize)
    {
        cross.setSidechain (sidechain.magnitudes.data(), sidechain.phases.data(), fftSize / 2 + 1);
    });
    benchSupport::runEffectPerFrame (state, fed);
}
} // namespace

BENCHMARK (stereoEffectsBaselineTransformPair)->Apply (benchSupport::frameSizes);
BENCHMARK (freezeLooperRecording)->Apply (benchSupport::frameSizes);
BENCHMARK (freezeLooperPlayingAtHalfSpeed)->Apply (benchSupport::frameSizes);
// The second argument becomes part of the reported name, as in spectralStereo/widening, and the
// rest are passed on as mode and width. The first two share a mode and differ in width alone.
BENCHMARK_CAPTURE (spectralStereo, widening, SpectralStereo::widthMode, 0.9f)->Apply (benchSupport::frameSizes);
BENCHMARK_CAPTURE (spectralStereo, narrowing, SpectralStereo::widthMode, 0.2f)->Apply (benchSupport::frameSizes);
BENCHMARK_CAPTURE (spectralStereo, scatter, SpectralStereo::scatterMode, 0.8f)->Apply (benchSupport::frameSizes);
BENCHMARK (spectralDucker)->Apply (benchSupport::frameSizes);
BENCHMARK_CAPTURE (crossSynthesis, magnitude, CrossSynthesis::magnitudeFromSidechain)->Apply (benchSupport::frameSizes);
BENCHMARK_CAPTURE (crossSynthesis, phase, CrossSynthesis::phaseFromSidechain)->Apply (benchSupport::frameSizes);
