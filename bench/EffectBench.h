#pragma once

#include "effects/EffectHelpers.h"
#include "effects/SpectralEffect.h"
#include "processor/OrvaneProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

/** What the benchmark files share: the frame sizes, the processor's settings, the transform
    pair of a frame and the per-frame run of an effect. */
namespace benchSupport
{
/** The frame sizes the benchmarks run at (1024, 2048, 4096), as their argument: `->Apply (frameSizes)`. */
inline void frameSizes (benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg (1024)->Arg (2048)->Arg (4096);
}

/** The transform order of a frame size (a power of two): 10 for 1024. */
inline int orderForSize (int fftSize)
{
    int order = 0;

    while ((1 << order) < fftSize)
        ++order;

    return order;
}

/** The frame-size parameter's choice index for a frame size (1024, 2048, 4096). */
inline int choiceForSize (int fftSize)
{
    return fftSize == 1024 ? 0 : (fftSize == 4096 ? 2 : 1);
}

/** Sets a parameter of the processor to a plain (unnormalised) value, as the host would. */
inline void setParameter (OrvaneProcessor& processor, const char* parameterId, float plainValue)
{
    if (auto* parameter = processor.apvts.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Fills a frame with white noise between -0.5 and 0.5 from a fixed seed. */
inline void fillWithNoise (float* frame, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);

    for (int sample = 0; sample < numSamples; ++sample)
        frame[sample] = random.nextFloat() - 0.5f;
}

/** One forward and one inverse real transform of a frame in place, as the frame engine runs
    them. The frame holds 2 * fftSize floats. */
inline void transformPair (juce::dsp::FFT& fft, float* frame) noexcept
{
    fft.performRealOnlyForwardTransform (frame, true);
    fft.performRealOnlyInverseTransform (frame);
}

/** Marks the wrapped effect's tables stale (its flag `stale`) before every frame: the cost of
    a setting that changes at every frame (the worst case; the parameter feed changes one at
    most once per block). */
template <typename Effect, bool Effect::*stale>
class RebuildEveryFrame : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override
    {
        effect.*stale = true;
        effect.process (magnitudes, phases, numBins, channel);
    }

    void prepare (double sampleRate, int fftSize, int numChannels) override
    {
        effect.prepare (sampleRate, fftSize, numChannels);
    }

    Effect effect;
};

/** Runs an effect's `process` on frames of a rich spectrum, one frame per iteration, or,
    for an effect that combines the channels, its `processPair` on one hop's two frames. The
    benchmark argument is the frame size (see `frameSizes`). */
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
    std::vector<float> otherMagnitudes ((size_t) numBins);
    std::vector<float> otherPhases ((size_t) numBins);
    const auto pairs = effect.combinesChannels();
    int frame = 0;

    for (auto _ : state)
    {
        const auto source = (size_t) (frame % numSourceFrames);
        std::copy (sourceMagnitudes[source].begin(), sourceMagnitudes[source].end(), magnitudes.begin());
        std::copy (sourcePhases[source].begin(), sourcePhases[source].end(), phases.begin());

        if (pairs)
        {
            // The other channel holds another frame, so the two differ.
            const auto other = (size_t) ((frame + 1) % numSourceFrames);
            std::copy (sourceMagnitudes[other].begin(), sourceMagnitudes[other].end(), otherMagnitudes.begin());
            std::copy (sourcePhases[other].begin(), sourcePhases[other].end(), otherPhases.begin());
            effect.processPair (magnitudes.data(), phases.data(), otherMagnitudes.data(), otherPhases.data(), numBins);
            benchmark::DoNotOptimize (otherMagnitudes.data());
        }
        else
        {
            effect.process (magnitudes.data(), phases.data(), numBins, frame & 1);
        }

        benchmark::DoNotOptimize (magnitudes.data());
        ++frame;
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace benchSupport
