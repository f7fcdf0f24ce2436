// The processor's cost per second of stereo 48 kHz audio, set against the floor: the
// bare short-time Fourier transform of the frame engine at the same frame size.

#include "engine/OrvaneProcessor.h"
#include "engine/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int blocksPerRun = 94;                                   // about one second
constexpr int samplesPerRun = blocksPerRun * blockSize;
constexpr double secondsOfAudio = samplesPerRun / sampleRate;

int choiceForSize (int fftSize)
{
    return fftSize == 1024 ? 0 : (fftSize == 4096 ? 2 : 1);
}

void setParameter (OrvaneProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::AudioBuffer<float> makeInput (int numSamples)
{
    juce::AudioBuffer<float> input (numChannels, numSamples);
    juce::Random random (1);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int sample = 0; sample < numSamples; ++sample)
            input.setSample (channel, sample, 0.2f * std::sin (0.0575f * sample * (channel + 1)) + 0.05f * (random.nextFloat() - 0.5f));

    return input;
}

/** Window, forward transform, inverse transform and overlap-add of every hop of both channels. */
class BareStft
{
public:
    explicit BareStft (int size)
        : fftSize (size), hop (size / 4), fft (size == 1024 ? 10 : (size == 4096 ? 12 : 11)),
          window ((size_t) size), frame ((size_t) (2 * size)),
          rings (numChannels, std::vector<float> ((size_t) size)),
          accumulators (numChannels, std::vector<float> ((size_t) (2 * size)))
    {
        for (int i = 0; i < size; ++i)
            window[(size_t) i] = 0.5f - 0.5f * std::cos (6.2831855f * i / size);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
        {
            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* data = buffer.getWritePointer (channel);
                rings[(size_t) channel][(size_t) writeIndex] = data[sample];
                auto& accumulator = accumulators[(size_t) channel];
                data[sample] = accumulator[(size_t) readIndex];
                accumulator[(size_t) readIndex] = 0.0f;
            }

            writeIndex = (writeIndex + 1) % fftSize;
            readIndex = (readIndex + 1) % (2 * fftSize);

            if (--countdown == 0)
            {
                countdown = hop;

                for (int channel = 0; channel < numChannels; ++channel)
                    processFrame (channel);

                overlap = (overlap + hop) % (2 * fftSize);
            }
        }
    }

private:
    void processFrame (int channel)
    {
        const auto& ring = rings[(size_t) channel];

        for (int i = 0; i < fftSize; ++i)
            frame[(size_t) i] = window[(size_t) i] * ring[(size_t) ((writeIndex + i) % fftSize)];

        std::fill (frame.begin() + fftSize, frame.end(), 0.0f);
        fft.performRealOnlyForwardTransform (frame.data(), true);
        fft.performRealOnlyInverseTransform (frame.data());

        auto& accumulator = accumulators[(size_t) channel];

        for (int i = 0; i < fftSize; ++i)
            accumulator[(size_t) ((overlap + i) % (2 * fftSize))] += window[(size_t) i] * frame[(size_t) i] * 0.6666667f;
    }

    int fftSize, hop;
    juce::dsp::FFT fft;
    std::vector<float> window, frame;
    std::vector<std::vector<float>> rings, accumulators;
    int writeIndex = 0, readIndex = 0, overlap = 0, countdown = 1;
};

/** Seconds of CPU per second of audio for the bare transform, measured once per size. */
double floorSeconds (int fftSize)
{
    static std::map<int, double> cache;

    if (auto found = cache.find (fftSize); found != cache.end())
        return found->second;

    BareStft stft (fftSize);
    auto input = makeInput (samplesPerRun);
    double best = 1.0e9;

    for (int run = 0; run < 5; ++run)
    {
        auto buffer = input;
        const auto start = std::chrono::steady_clock::now();

        for (int offset = 0; offset < samplesPerRun; offset += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, offset, blockSize);
            stft.process (block);
        }

        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    cache[fftSize] = best / secondsOfAudio;
    return cache[fftSize];
}

enum class Setting
{
    init,
    everyEffect,
    heaviestPreset
};

void applySetting (OrvaneProcessor& processor, Setting setting)
{
    using namespace paramIds;

    if (setting == Setting::init)
        return;

    if (setting == Setting::heaviestPreset)
    {
        // "Major Chord Stack": harmonizer, pitch shift and reverb together.
        for (int index = 0; index < (int) processor.presetManager.presets.size(); ++index)
            if (processor.presetManager.getPresetName (index) == "Major Chord Stack")
                processor.presetManager.loadPreset (index);

        return;
    }

    for (const auto* id : { shiftEnable, gateEnable, tiltEnable, blurEnable, scrambleEnable, morphEnable, compressEnable,
                            filterEnable, delayEnable, reverbEnable, crossSynthEnable, duckerEnable, stereoEnable,
                            harmonizerEnable, ringModEnable, formantEnable })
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

std::unique_ptr<OrvaneProcessor> makeProcessor (int fftSize, Setting setting, int block)
{
    auto processor = std::make_unique<OrvaneProcessor>();
    applySetting (*processor, setting);
    setParameter (*processor, paramIds::fftSize, static_cast<float> (choiceForSize (fftSize)));

    if (setting == Setting::everyEffect)
    {
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
    }

    processor->setRateAndBufferSizeDetails (sampleRate, block);
    processor->prepareToPlay (sampleRate, block);
    return processor;
}

void runProcessor (benchmark::State& state, Setting setting)
{
    const auto fftSize = static_cast<int> (state.range (0));
    auto processor = makeProcessor (fftSize, setting, blockSize);
    const auto totalChannels = processor->getTotalNumInputChannels();
    auto input = makeInput (samplesPerRun);
    juce::AudioBuffer<float> block (totalChannels, blockSize);
    juce::MidiBuffer midi;
    double elapsed = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int offset = 0; offset < samplesPerRun; offset += blockSize)
        {
            for (int channel = 0; channel < totalChannels; ++channel)
                block.copyFrom (channel, 0, input, channel % numChannels, offset, blockSize);

            processor->processBlock (block, midi);
        }

        elapsed += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Seconds of processing per second of stereo audio: its inverse is the real-time factor.
    const auto secondsPerSecond = elapsed / (secondsOfAudio * static_cast<double> (std::max<benchmark::IterationCount> (1, state.iterations())));
    state.counters["realTimeFactor"] = 1.0 / secondsPerSecond;
    state.counters["ratioToFloor"] = secondsPerSecond / floorSeconds (fftSize);
}

void bareStft (benchmark::State& state)
{
    const auto fftSize = static_cast<int> (state.range (0));
    BareStft stft (fftSize);
    auto input = makeInput (samplesPerRun);

    for (auto _ : state)
    {
        auto buffer = input;

        for (int offset = 0; offset < samplesPerRun; offset += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, offset, blockSize);
            stft.process (block);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** The slowest single block of 64 samples at frame 4096 with every effect on: all of a hop's work lands in one block. */
void worstBlock (benchmark::State& state)
{
    constexpr int smallBlock = 64;
    auto processor = makeProcessor (4096, Setting::everyEffect, smallBlock);
    const auto totalChannels = processor->getTotalNumInputChannels();
    auto input = makeInput ((int) sampleRate * 2);
    juce::AudioBuffer<float> block (totalChannels, smallBlock);
    juce::MidiBuffer midi;
    double worst = 0.0;
    int offset = 0;

    for (auto _ : state)
    {
        for (int channel = 0; channel < totalChannels; ++channel)
            block.copyFrom (channel, 0, input, channel % numChannels, offset, smallBlock);

        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (block, midi);
        worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        offset = (offset + smallBlock) % (input.getNumSamples() - smallBlock);
    }

    state.counters["worstBlockFractionOfDuration"] = worst / (smallBlock / sampleRate);
}

/** The block that carries a frame-size switch (the fade, the reset and every effect's prepare). */
void frameSizeSwitchBlock (benchmark::State& state)
{
    auto processor = makeProcessor (2048, Setting::everyEffect, blockSize);
    const auto totalChannels = processor->getTotalNumInputChannels();
    auto input = makeInput (blockSize);
    juce::AudioBuffer<float> block (totalChannels, blockSize);
    juce::MidiBuffer midi;
    int choice = 1;
    double worst = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        choice = (choice + 1) % 3;
        setParameter (*processor, paramIds::fftSize, static_cast<float> (choice));

        for (int channel = 0; channel < totalChannels; ++channel)
            block.copyFrom (channel, 0, input, channel % numChannels, 0, blockSize);

        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (block, midi);
        worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    state.counters["worstSwitchBlockFractionOfDuration"] = worst / (blockSize / sampleRate);
}
} // namespace

BENCHMARK (bareStft)->Arg (1024)->Arg (2048)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, init, Setting::init)->Arg (1024)->Arg (2048)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, everyEffect, Setting::everyEffect)->Arg (1024)->Arg (2048)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runProcessor, heaviestPreset, Setting::heaviestPreset)->Arg (1024)->Arg (2048)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (worstBlock)->Iterations (3000)->Unit (benchmark::kMicrosecond);
BENCHMARK (frameSizeSwitchBlock)->Iterations (30)->Unit (benchmark::kMicrosecond);
