#include "AllocationCounter.h"
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

using namespace testSupport;

namespace
{
const char* const effectSwitches[] {
    paramIds::shiftEnable, paramIds::gateEnable, paramIds::tiltEnable, paramIds::blurEnable, paramIds::scrambleEnable,
    paramIds::morphEnable, paramIds::compressEnable, paramIds::filterEnable, paramIds::delayEnable, paramIds::reverbEnable,
    paramIds::crossSynthEnable, paramIds::duckerEnable, paramIds::stereoEnable, paramIds::harmonizerEnable,
    paramIds::ringModEnable, paramIds::formantEnable, paramIds::freezeActive, paramIds::looperActive,
    paramIds::midiNoteToShift, paramIds::midiFreezeToggle
};

/** Sets every effect on, with settings that make each of them do real work, and routes all four modulations. */
void switchEverythingOn (ProcessorFixture& fixture)
{
    for (const auto* id : effectSwitches)
        fixture.set (id, 1.0f);

    fixture.set (paramIds::shiftSemitones, 5.0f);
    fixture.set (paramIds::filterLowCut, 200.0f);
    fixture.set (paramIds::filterHighCut, 5000.0f);
    fixture.set (paramIds::tiltAmount, 0.5f);
    fixture.set (paramIds::morphAmount, 0.5f);
    fixture.set (paramIds::formantShift, 3.0f);
    fixture.set (paramIds::dryWet, 0.8f);
    fixture.set (paramIds::looperSpeed, 0.5f);
    fixture.set (paramIds::freezeMode, 3.0f);

    const int sources[] { 1, 2, 3, 8 };
    const int destinations[] { 12, 3, 26, 16 };

    for (int route = 0; route < paramIds::numModRoutes; ++route)
    {
        fixture.set (paramIds::modSrc[route], static_cast<float> (sources[route]));
        fixture.set (paramIds::modDst[route], static_cast<float> (destinations[route]));
        fixture.set (paramIds::modAmt[route], 0.3f);
    }
}

void enableSidechain (ProcessorFixture& fixture)
{
    auto layout = fixture.processor->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (fixture.processor->setBusesLayout (layout));
    fixture.prepare();
}
} // namespace

TEST (OrvaneProcessor, ProcessBlockNeverAllocates)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    ProcessorFixture fixture (sampleRate, blockSize);
    enableSidechain (fixture);
    switchEverythingOn (fixture);

    auto& processor = *fixture.processor;
    const auto signal = makeNoise (blockSize, 4, 0.3f, 9);
    juce::AudioBuffer<float> block (4, 8192);
    juce::MidiBuffer midi;
    juce::Random random (17);
    std::vector<juce::uint8> sysex (200, 0x22);

    // Warm up: the first frames of every effect.
    for (int i = 0; i < 50; ++i)
    {
        block.setSize (4, blockSize, false, false, true);
        block.makeCopyOf (signal, true);
        processor.processBlock (block, midi);
    }

    size_t allocations = 0;
    int blocksProcessed = 0;

    for (int i = 0; i < 600; ++i)
    {
        // Automation and MIDI arrive between blocks, as a host delivers them.
        if (i % 50 == 25)
            fixture.set (paramIds::fftSize, static_cast<float> (random.nextInt (3)));

        if (i % 40 == 10)
        {
            fixture.set (paramIds::duckerEnable, random.nextBool() ? 1.0f : 0.0f);
            fixture.set (paramIds::crossSynthEnable, random.nextBool() ? 1.0f : 0.0f);
        }

        if (i % 30 == 0)
            fixture.set (paramIds::ringModEnable, random.nextBool() ? 1.0f : 0.0f);

        if (i % 20 == 5)
            fixture.set (paramIds::delayEnable, random.nextBool() ? 1.0f : 0.0f);

        if (i % 20 == 15)
            fixture.set (paramIds::reverbEnable, random.nextBool() ? 1.0f : 0.0f);

        fixture.set (paramIds::shiftSemitones, random.nextFloat() * 24.0f - 12.0f);
        fixture.set (paramIds::outputGain, random.nextFloat() * 12.0f - 6.0f);

        midi.clear();

        if (i % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (40), (juce::uint8) 100), 3);

        if (i % 11 == 0)
            midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), 5);

        if (i % 13 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 7);

        // Block lengths vary, some longer than prepared.
        const auto length = (i % 97 == 0) ? 4000 : 1 + random.nextInt (blockSize);
        block.setSize (4, length, false, false, true);

        for (int channel = 0; channel < 4; ++channel)
            for (int sample = 0; sample < length; ++sample)
                block.setSample (channel, sample, signal.getSample (channel, sample % blockSize));

        {
            ScopedAllocationCount count;
            processor.processBlock (block, midi);
            allocations += count.count();
        }

        ++blocksProcessed;
    }

    EXPECT_EQ (allocations, 0u) << "over " << blocksProcessed << " blocks";
    EXPECT_TRUE (allFinite (block));
}

TEST (SpectralChain, FrameSizeSwitchesNeverAllocate)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    ProcessorFixture fixture (44100.0, 128);
    switchEverythingOn (fixture);
    auto& processor = *fixture.processor;
    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    size_t allocations = 0;

    for (int i = 0; i < 400; ++i)
    {
        if (i % 40 == 0)
            fixture.set (paramIds::fftSize, static_cast<float> ((i / 40) % 3));

        block.clear();
        block.setSample (0, 0, 1.0f);

        ScopedAllocationCount count;
        processor.processBlock (block, midi);
        allocations += count.count();
    }

    EXPECT_EQ (allocations, 0u);
}
