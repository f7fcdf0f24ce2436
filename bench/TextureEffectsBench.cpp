#include "EffectBench.h"

#include "effects/BinScramble.h"
#include "effects/SpectralBlur.h"
#include "effects/SpectralDelay.h"
#include "effects/SpectralMorph.h"
#include "effects/SpectralReverb.h"
#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double benchSampleRate = 48000.0;

void blurPerFrame (benchmark::State& state)
{
    SpectralBlur blur;
    blur.decay = 0.5f;
    benchSupport::runEffectPerFrame (state, blur, benchSampleRate);
}

void morphPerFrame (benchmark::State& state)
{
    SpectralMorph morph;
    morph.amount = 0.5f;
    benchSupport::runEffectPerFrame (state, morph, benchSampleRate);
}

void scramblePerFrame (benchmark::State& state)
{
    BinScramble scramble;
    scramble.amount = 0.5f;
    benchSupport::runEffectPerFrame (state, scramble, benchSampleRate);
}

void delayPerFrame (benchmark::State& state)
{
    SpectralDelay delay;
    delay.time = 0.3f;
    delay.curve = 0.5f;
    delay.feedback = 0.3f;
    delay.mix = 0.5f;
    benchSupport::runEffectPerFrame (state, delay, benchSampleRate);
}

void reverbTailOnlyPerFrame (benchmark::State& state)
{
    SpectralReverb reverb;
    reverb.mix = 1.0f;
    benchSupport::runEffectPerFrame (state, reverb, benchSampleRate);
}

void reverbBlendedPerFrame (benchmark::State& state)
{
    SpectralReverb reverb;
    reverb.mix = 0.5f;
    benchSupport::runEffectPerFrame (state, reverb, benchSampleRate);
}

/** The tail only, with its decay tables rebuilt before every frame: the cost of a decay that
    moves at every frame (modulated). */
void reverbDecayMovingPerFrame (benchmark::State& state)
{
    benchSupport::RebuildEveryFrame<SpectralReverb, &SpectralReverb::tablesDirty> moving;
    moving.effect.mix = 1.0f;
    benchSupport::runEffectPerFrame (state, moving, benchSampleRate);
}

/** The switch-on clearing of both channels' delay lines on its own. */
void delayClearRings (benchmark::State& state)
{
    SpectralDelay delay;
    delay.prepare (benchSampleRate, 4096, 2);

    for (auto _ : state)
    {
        delay.clearRings();
        benchmark::ClobberMemory();
    }
}

/** Times processor blocks at a 4096 frame with the delay on, always the block that
    carries a frame (the costliest of a hop). With `switchOn` the delay is off for the
    blocks before it and the timed block switches it on, so it also carries the
    clearing of the delay lines. Reports the median and the worst timed block; the
    worst is at the mercy of the machine's load, the median is not. */
void delayBlock (benchmark::State& state, bool switchOn)
{
    constexpr int fftSize = 4096;
    constexpr int hopSamples = fftSize / 4;
    constexpr int warmUpSamples = 16 * fftSize;
    const auto blockSize = static_cast<int> (state.range (0));
    const auto blocksPerHop = hopSamples / blockSize;
    OrvaneProcessor processor;
    benchSupport::setParameter (processor, paramIds::fftSize, static_cast<float> (benchSupport::choiceForSize (fftSize)));
    benchSupport::setParameter (processor, paramIds::delayEnable, 1.0f);
    processor.setRateAndBufferSizeDetails (benchSampleRate, blockSize);
    processor.prepareToPlay (benchSampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);

    const auto runBlock = [&]
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int sample = 0; sample < blockSize; ++sample)
                buffer.setSample (channel, sample, 0.25f * (2.0f * random.nextFloat() - 1.0f));

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    // The first frame ends the first fftSize samples, later ones every hop: after a
    // whole number of hops, the last block of every hop carries the frame.
    for (int block = 0; block < warmUpSamples / blockSize; ++block)
        runBlock();

    std::vector<double> timings;
    timings.reserve (static_cast<size_t> (state.max_iterations));

    for (auto _ : state)
    {
        if (switchOn)
            benchSupport::setParameter (processor, paramIds::delayEnable, 0.0f);

        for (int block = 0; block < blocksPerHop - 1; ++block)
            runBlock();

        if (switchOn)
            benchSupport::setParameter (processor, paramIds::delayEnable, 1.0f);

        const auto seconds = runBlock();
        timings.push_back (seconds);
        state.SetIterationTime (seconds);
    }

    std::sort (timings.begin(), timings.end());
    state.counters["medianBlockUs"] = timings[timings.size() / 2] * 1.0e6;
    state.counters["worstBlockUs"] = timings.back() * 1.0e6;
    state.counters["blockBudgetUs"] = blockSize / benchSampleRate * 1.0e6;
}
} // namespace

BENCHMARK (blurPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (morphPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (scramblePerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (delayPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (reverbTailOnlyPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (reverbBlendedPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (reverbDecayMovingPerFrame)->Apply (benchSupport::frameSizes);
BENCHMARK (delayClearRings);
BENCHMARK_CAPTURE (delayBlock, switchOn, true)->Arg (64)->Arg (512)->UseManualTime()->Iterations (400);
BENCHMARK_CAPTURE (delayBlock, steady, false)->Arg (64)->Arg (512)->UseManualTime()->Iterations (400);
