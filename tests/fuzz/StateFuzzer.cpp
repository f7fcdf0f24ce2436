// Feeds arbitrary bytes to the host's state call, then runs a block with whatever
// was loaded: nothing may crash, and nothing that is not finite may come out.

#include "processor/OrvaneProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
OrvaneProcessor* liveProcessor = nullptr;

OrvaneProcessor& fuzzedProcessor()
{
    // libFuzzer leaves through exit(): the processor goes first, then JUCE.
    static const bool juceRunning = [] { juce::initialiseJuce_GUI(); return true; }();
    juce::ignoreUnused (juceRunning);

    if (liveProcessor == nullptr)
    {
        liveProcessor = new OrvaneProcessor();
        liveProcessor->prepareToPlay (48000.0, 256);
        std::atexit ([] { delete liveProcessor; juce::shutdownJuce_GUI(); });
    }

    return *liveProcessor;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();
    processor.setStateInformation (data, static_cast<int> (size));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    juce::AudioBuffer<float> block (2, 256);

    for (int sample = 0; sample < 256; ++sample)
        for (int channel = 0; channel < 2; ++channel)
            block.setSample (channel, sample, 0.25f * std::sin (0.07f * static_cast<float> (sample)));

    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int sample = 0; sample < 256; ++sample)
            if (! std::isfinite (block.getSample (channel, sample)))
                std::abort();

    return 0;
}
