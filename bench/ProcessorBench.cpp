// The processor's cost per second of stereo 48 kHz audio, set against the floor: the
// frame engine's bare short-time Fourier transform (window, forward and inverse
// transform, overlap-add, dry delay) at the same frame size, measured in the same run.
//
// Every time is the median of many runs of the same work: other processes on the
// machine only ever add time, and the median ignores the runs they hit.

#include "EffectBench.h"
#include "FftBackend.h"

#include "processor/OrvaneProcessor.h"
#include "engine/ParameterIds.h"
#include "engine/SpectralChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int blocksPerRun = 94;                                   // about one second
constexpr int samplesPerRun = blocksPerRun * blockSize;
constexpr double secondsOfAudio = samplesPerRun / sampleRate;
constexpr int floorRuns = 15;
constexpr int transformPairRuns = 2000;

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

using benchSupport::choiceForSize;
using benchSupport::setParameter;

juce::AudioBuffer<float> makeInput (int numSamples)
{
    juce::AudioBuffer<float> input (numChannels, numSamples);
    juce::Random random (1);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int sample = 0; sample < numSamples; ++sample)
            input.setSample (channel, sample, 0.2f * std::sin (0.0575f * static_cast<float> (sample * (channel + 1))) + 0.05f * (random.nextFloat() - 0.5f));

    return input;
}

/** Copies the input, from `offset` on, into every channel of the block (sidechain channels
    repeat the main input's), as much as the block holds. */
void copyInput (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, int offset)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        block.copyFrom (channel, 0, input, channel % numChannels, offset, block.getNumSamples());
}

/** The frame engine with an empty chain: every hop of both channels is windowed,
    transformed, transformed back and overlap-added, with no magnitude and phase
    conversion (only channel 0's display magnitudes). */
struct BareStft
{
    explicit BareStft (int fftSize)
    {
        chain.setFftSize (fftSize);
        chain.prepare (sampleRate, blockSize, numChannels);
    }

    /** Seconds for one run of about a second of audio, in host blocks. */
    double run (const juce::AudioBuffer<float>& input)
    {
        auto buffer = input;
        const auto start = Clock::now();

        for (int offset = 0; offset < samplesPerRun; offset += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, offset, blockSize);
            chain.process (block, nullptr);
        }

        const auto seconds = secondsSince (start);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        return seconds;
    }

    SpectralChain chain;
};

/** Seconds of CPU per second of stereo audio for the floor: the median of several runs, measured once per size. */
double floorSeconds (int fftSize)
{
    static std::map<int, double> cache;

    if (auto found = cache.find (fftSize); found != cache.end())
        return found->second;

    BareStft stft (fftSize);
    const auto input = makeInput (samplesPerRun);
    std::vector<double> runs;

    for (int run = 0; run < floorRuns; ++run)
        runs.push_back (stft.run (input));

    cache[fftSize] = median (runs) / secondsOfAudio;
    return cache[fftSize];
}

/** Seconds for one forward and one inverse real transform of a frame, as the frame engine does them. */
double transformPairSeconds (int fftSize)
{
    static std::map<int, double> cache;

    if (auto found = cache.find (fftSize); found != cache.end())
        return found->second;

    const auto fft = fftPlanning::makeTransform (benchSupport::orderForSize (fftSize));
    std::vector<float> frame ((size_t) (2 * fftSize), 0.0f);
    benchSupport::fillWithNoise (frame.data(), fftSize, 3);

    // FFTW's buffered real transforms take their scratch from the arena, as in the engine.
    FftScratchArena arena;
    arena.allocate (SpectralChain::fftScratchBytes);
    const FftScratchArena::ScopedUse scratch (arena);
    std::vector<double> runs;

    for (int run = 0; run < transformPairRuns; ++run)
    {
        const auto start = Clock::now();
        benchSupport::transformPair (*fft, frame.data());
        runs.push_back (secondsSince (start));
        benchmark::DoNotOptimize (frame.data());
    }

    cache[fftSize] = median (runs);
    return cache[fftSize];
}

enum class Setting
{
    init,
    everyEffect,
    everyEffectButPitch,   // every effect on but the pitch shift and the harmonizer: what the rest costs together
    heaviestPreset,
    oneEffect
};

/** One effect switched on from the default state, with settings that make it do its work. */
struct EffectCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> parameters;
    bool needsSidechain;
};

const std::vector<EffectCase>& effectCases()
{
    using namespace paramIds;

    static const std::vector<EffectCase> cases {
        { "looperPlaying", { { looperActive, 1.0f }, { looperSpeed, 0.5f } }, false },
        { "freezeHeld", { { freezeActive, 1.0f } }, false },
        { "shift", { { shiftEnable, 1.0f }, { shiftSemitones, 5.0f } }, false },
        { "harmonizer", { { harmonizerEnable, 1.0f }, { harmonizerInterval, 7.0f } }, false },
        { "blur", { { blurEnable, 1.0f } }, false },
        { "morph", { { morphEnable, 1.0f }, { morphAmount, 0.3f } }, false },
        { "scramble", { { scrambleEnable, 1.0f } }, false },
        { "filter", { { filterEnable, 1.0f }, { filterLowCut, 80.0f }, { filterHighCut, 12000.0f } }, false },
        { "delay", { { delayEnable, 1.0f }, { delayMix, 0.5f } }, false },
        { "reverb", { { reverbEnable, 1.0f }, { reverbMix, 0.5f } }, false },
        { "gate", { { gateEnable, 1.0f }, { gateThreshold, -70.0f } }, false },
        { "compress", { { compressEnable, 1.0f } }, false },
        { "tilt", { { tiltEnable, 1.0f }, { tiltAmount, 0.3f } }, false },
        { "formant", { { formantEnable, 1.0f }, { formantShift, 2.0f } }, false },
        { "stereo", { { stereoEnable, 1.0f }, { stereoWidth, 0.7f } }, false },
        { "ducker", { { duckerEnable, 1.0f } }, true },
        { "crossSynthesis", { { crossSynthEnable, 1.0f } }, true },
        { "ringModulator", { { ringModEnable, 1.0f } }, false },
    };

    return cases;
}

/** The factory preset that costs the most at frame 2048, found once by timing every factory preset. */
int heaviestFactoryPreset()
{
    static int heaviest = -1;

    if (heaviest >= 0)
        return heaviest;

    OrvaneProcessor processor;
    const auto input = makeInput (samplesPerRun / 4);
    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    auto mostSeconds = -1.0;

    for (int index = 0; index < (int) processor.presetManager.presets.size(); ++index)
    {
        if (processor.presetManager.presets[(size_t) index].category == "User")
            continue;

        processor.presetManager.loadPreset (index);
        setParameter (processor, paramIds::fftSize, static_cast<float> (choiceForSize (2048)));
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        std::vector<double> runs;

        for (int run = 0; run < 3; ++run)
        {
            const auto start = Clock::now();

            for (int offset = 0; offset + blockSize <= input.getNumSamples(); offset += blockSize)
            {
                copyInput (block, input, offset);
                processor.processBlock (block, midi);
            }

            runs.push_back (secondsSince (start));
        }

        if (median (runs) > mostSeconds)
        {
            mostSeconds = median (runs);
            heaviest = index;
        }
    }

    return heaviest;
}

void applySetting (OrvaneProcessor& processor, Setting setting, const EffectCase* effectCase)
{
    using namespace paramIds;

    if (setting == Setting::init)
        return;

    if (setting == Setting::oneEffect)
    {
        for (const auto& [id, value] : effectCase->parameters)
            setParameter (processor, id, value);

        return;
    }

    if (setting == Setting::heaviestPreset)
    {
        processor.presetManager.loadPreset (heaviestFactoryPreset());
        return;
    }

    for (const auto* id : { gateEnable, tiltEnable, blurEnable, scrambleEnable, morphEnable, compressEnable,
                            filterEnable, delayEnable, reverbEnable, crossSynthEnable, duckerEnable, stereoEnable,
                            ringModEnable, formantEnable })
        setParameter (processor, id, 1.0f);

    if (setting == Setting::everyEffect)
        for (const auto* id : { shiftEnable, harmonizerEnable })
            setParameter (processor, id, 1.0f);

    setParameter (processor, shiftSemitones, 5.0f);
    setParameter (processor, gateThreshold, -70.0f);
    setParameter (processor, tiltAmount, 0.3f);
    setParameter (processor, morphAmount, 0.3f);
    setParameter (processor, filterLowCut, 80.0f);
    setParameter (processor, filterHighCut, 12000.0f);
    setParameter (processor, harmonizerInterval, 7.0f);
    setParameter (processor, formantShift, 2.0f);
    setParameter (processor, reverbMix, 0.5f);
    setParameter (processor, delayMix, 0.5f);
    setParameter (processor, stereoWidth, 0.7f);
    setParameter (processor, dryWet, 0.8f);
}

std::unique_ptr<OrvaneProcessor> makeProcessor (int fftSize, Setting setting, int block, const EffectCase* effectCase = nullptr)
{
    auto processor = std::make_unique<OrvaneProcessor>();
    applySetting (*processor, setting, effectCase);
    setParameter (*processor, paramIds::fftSize, static_cast<float> (choiceForSize (fftSize)));

    if (setting == Setting::everyEffect || setting == Setting::everyEffectButPitch || (effectCase != nullptr && effectCase->needsSidechain))
    {
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
    }

    processor->setRateAndBufferSizeDetails (sampleRate, block);
    processor->prepareToPlay (sampleRate, block);
    return processor;
}

/** Seconds for one run of about a second of audio through the processor, in host blocks. */
double runOnce (OrvaneProcessor& processor, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    const auto start = Clock::now();

    for (int offset = 0; offset < samplesPerRun; offset += blockSize)
    {
        copyInput (block, input, offset);
        processor.processBlock (block, midi);
    }

    const auto seconds = secondsSince (start);
    benchmark::DoNotOptimize (block.getReadPointer (0));
    return seconds;
}

/** The floor and "Init" run alternately with the processor under test, one run of each per
    iteration, so each ratio sets runs side by side that met the same load on the machine;
    the medians of the ratios then hold still while the machine's load moves. */
struct SideBySide
{
    explicit SideBySide (int fftSize)
        : floor (fftSize),
          init (makeProcessor (fftSize, Setting::init, blockSize)),
          initBlock (init->getTotalNumInputChannels(), blockSize)
    {
    }

    /** Runs the floor, "Init" (when asked) and the processor once each; returns the processor's seconds. */
    double run (OrvaneProcessor& processor, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& block, bool withInit)
    {
        const auto floorRun = floor.run (input);
        const auto initRun = withInit ? runOnce (*init, input, initBlock) : 0.0;
        const auto seconds = runOnce (processor, input, block);
        ratios.push_back (seconds / floorRun);

        if (withInit)
            aboveInitRatios.push_back ((seconds - initRun) / floorRun);

        return seconds;
    }

    BareStft floor;
    std::unique_ptr<OrvaneProcessor> init;
    juce::AudioBuffer<float> initBlock;
    std::vector<double> ratios;
    std::vector<double> aboveInitRatios;
};

void runProcessor (benchmark::State& state, Setting setting)
{
    const auto fftSize = static_cast<int> (state.range (0));
    auto processor = makeProcessor (fftSize, setting, blockSize);
    const auto input = makeInput (samplesPerRun);
    juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), blockSize);
    SideBySide reference (fftSize);
    std::vector<double> runs;

    for (auto _ : state)
    {
        const auto seconds = reference.run (*processor, input, block, false);
        runs.push_back (seconds);
        state.SetIterationTime (seconds);
    }

    // Seconds of processing per second of stereo audio: its inverse is the real-time factor.
    const auto secondsPerSecond = median (runs) / secondsOfAudio;
    const auto framesPerSecond = numChannels * sampleRate / (fftSize / 4);
    state.counters["realTimeFactor"] = 1.0 / secondsPerSecond;
    state.counters["ratioToFloor"] = median (reference.ratios);
    state.counters["frameUs"] = secondsPerSecond / framesPerSecond * 1.0e6;

    // The frame engine's own transform pair (per channel and hop) as a share of the whole.
    state.counters["transformShare"] = transformPairSeconds (fftSize) * framesPerSecond / secondsPerSecond;

    if (setting == Setting::heaviestPreset)
        state.SetLabel (processor->presetManager.getPresetName (heaviestFactoryPreset()).toStdString());
}

/** What one effect costs: the processor with that effect alone switched on, as a ratio to
    the floor, and its cost above "Init" as a ratio to the floor and per frame of one channel
    (the frame engine's own work is in "Init"). One row per effect and frame size: the
    per-effect cost table. */
void effectCost (benchmark::State& state, int caseIndex)
{
    const auto& effectCase = effectCases()[(size_t) caseIndex];
    const auto fftSize = static_cast<int> (state.range (0));
    auto processor = makeProcessor (fftSize, Setting::oneEffect, blockSize, &effectCase);
    const auto input = makeInput (samplesPerRun);
    juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), blockSize);
    SideBySide reference (fftSize);

    for (auto _ : state)
        state.SetIterationTime (reference.run (*processor, input, block, true));

    const auto framesPerSecond = numChannels * sampleRate / (fftSize / 4);
    const auto aboveInit = median (reference.aboveInitRatios);
    state.counters["ratioToFloor"] = median (reference.ratios);
    state.counters["aboveInitRatioToFloor"] = aboveInit;
    state.counters["aboveInitFrameUs"] = aboveInit * floorSeconds (fftSize) / framesPerSecond * 1.0e6;
    state.SetLabel (effectCase.name);
}

void registerEffectCosts()
{
    for (int index = 0; index < (int) effectCases().size(); ++index)
        benchmark::RegisterBenchmark ((std::string ("effectCost/") + effectCases()[(size_t) index].name).c_str(),
                                      [index] (benchmark::State& state) { effectCost (state, index); })
            ->Apply (benchSupport::frameSizes)
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
}

void bareStft (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    BareStft stft (fftSize);
    const auto input = makeInput (samplesPerRun);
    std::vector<double> runs;

    for (auto _ : state)
    {
        const auto seconds = stft.run (input);
        runs.push_back (seconds);
        state.SetIterationTime (seconds);
    }

    const auto secondsPerSecond = median (runs) / secondsOfAudio;
    const auto framesPerSecond = numChannels * sampleRate / (fftSize / 4);
    state.counters["realTimeFactor"] = 1.0 / secondsPerSecond;
    state.counters["frameUs"] = secondsPerSecond / framesPerSecond * 1.0e6;
    state.counters["transformPairUs"] = transformPairSeconds (fftSize) * 1.0e6;
    state.counters["transformShare"] = transformPairSeconds (fftSize) * framesPerSecond / secondsPerSecond;
    state.SetLabel (benchSupport::fftBackendName());
}

/** Blocks of 32 or 64 samples (the argument) at frame 4096 with every effect on: the block
    that ends a hop carries the hop's frames of both channels, the costliest block there is. Reports the median
    over hops of each hop's costliest block (the machine's other load cannot make that
    look cheaper, and rarely dearer) and the single slowest block seen, which also holds
    whatever preempted the benchmark. */
void worstBlock (benchmark::State& state)
{
    const auto smallBlock = static_cast<int> (state.range (0));
    constexpr int frameSize = 4096;
    const auto blocksPerHop = frameSize / 4 / smallBlock;
    const auto blockSeconds = smallBlock / sampleRate;
    auto processor = makeProcessor (frameSize, Setting::everyEffect, smallBlock);
    const auto input = makeInput ((int) sampleRate * 2);
    juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), smallBlock);
    juce::MidiBuffer midi;
    std::vector<double> hopWorst;
    double hopMost = 0.0;
    double slowest = 0.0;
    int offset = 0;
    int blockInHop = 0;

    for (auto _ : state)
    {
        copyInput (block, input, offset);
        const auto start = Clock::now();
        processor->processBlock (block, midi);
        const auto seconds = secondsSince (start);
        state.SetIterationTime (seconds);

        hopMost = std::max (hopMost, seconds);
        slowest = std::max (slowest, seconds);

        if (++blockInHop == blocksPerHop)
        {
            hopWorst.push_back (hopMost);
            hopMost = 0.0;
            blockInHop = 0;
        }

        offset = (offset + smallBlock) % (input.getNumSamples() - smallBlock);
    }

    state.counters["worstBlockFractionOfDuration"] = median (hopWorst) / blockSeconds;
    state.counters["slowestBlockFractionOfDuration"] = slowest / blockSeconds;
}

/** The block that carries a frame-size switch (the fade, the reset and every effect's prepare). */
void frameSizeSwitchBlock (benchmark::State& state)
{
    auto processor = makeProcessor (2048, Setting::everyEffect, blockSize);
    const auto input = makeInput (blockSize);
    juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    int choice = 1;
    double worst = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        choice = (choice + 1) % 3;
        setParameter (*processor, paramIds::fftSize, static_cast<float> (choice));

        copyInput (block, input, 0);
        state.ResumeTiming();
        const auto start = Clock::now();
        processor->processBlock (block, midi);
        worst = std::max (worst, secondsSince (start));
    }

    state.counters["worstSwitchBlockFractionOfDuration"] = worst / (blockSize / sampleRate);
}
} // namespace

BENCHMARK (bareStft)->Apply (benchSupport::frameSizes)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, init, Setting::init)->Apply (benchSupport::frameSizes)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, everyEffect, Setting::everyEffect)->Apply (benchSupport::frameSizes)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, everyEffectButPitch, Setting::everyEffectButPitch)->Apply (benchSupport::frameSizes)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, heaviestPreset, Setting::heaviestPreset)->Apply (benchSupport::frameSizes)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (worstBlock)->Arg (32)->Arg (64)->Iterations (6400)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (frameSizeSwitchBlock)->Iterations (30)->Unit (benchmark::kMicrosecond);

namespace
{
const auto effectCostsRegistered = (registerEffectCosts(), true);
} // namespace
