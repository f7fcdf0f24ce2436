/*
 * Drives the whole processor through changing parameters, MIDI, block lengths and bypass, and
 * requires that the audio calls neither allocate nor, where counted, take locks. Each block
 * follows the same order: parameters and buffers are set up first, then a ScopedAllocationCount is
 * opened around the processing call and its counts are added to running totals. Keeping that order
 * matters, because work done inside the counter's scope is charged to the processor. Host
 * automation is measured differently, against a plain JUCE processor driven by the same helper.
 */
#include "AllocationCounter.h"
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

using namespace testSupport;

namespace
{
// The layout changes before prepare() runs, so preparation sees the added channels. A failed
// ASSERT_TRUE leaves only this helper: the calling test records the failure but carries on.
void enableSidechain (ProcessorFixture& fixture)
{
    ASSERT_TRUE (setLayout (*fixture.processor, 2, 2));
    fixture.prepare();
}
} // namespace

TEST (OrvaneProcessor, ProcessBlockNeverAllocatesOrLocks)
{
    // Without the hooks a count of zero would prove nothing, so the test skips instead of passing.
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    ProcessorFixture fixture (sampleRate, blockSize);
    enableSidechain (fixture);
    switchEverythingOn (fixture.processor->apvts);

    auto& processor = *fixture.processor;
    const auto signal = makeNoise (blockSize, 4, 0.3f, 9);
    juce::AudioBuffer<float> block (4, 8192);
    juce::MidiBuffer midi;
    juce::Random random (17);
    // The 200-byte payload becomes a message outside the counted scope, so building it costs the
    // processor nothing.
    std::vector<juce::uint8> sysex (200, 0x22);

    // Warm up: the first frames of every effect.
    for (int i = 0; i < 50; ++i)
    {
        block.setSize (4, blockSize, false, false, true);
        block.makeCopyOf (signal, true);
        processor.processBlock (block, midi);
    }

    size_t allocations = 0;
    size_t locks = 0;
    int blocksProcessed = 0;

    // The fixed seed makes every run repeat the same switches, notes and lengths.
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
        // Every 97th block, the first included, has 4000 samples against the 256 prepared; the
        // others have 1 to 256. All fit the 8192 allocated above, so resizing reuses that memory.
        block.setSize (4, length, false, false, true);

        for (int channel = 0; channel < 4; ++channel)
            for (int sample = 0; sample < length; ++sample)
                block.setSample (channel, sample, signal.getSample (channel, sample % blockSize));

        // The host's bypass switch flips now and then: the bypassed road runs everything too.
        const auto hostBypassed = (i / 60) % 2 == 1;

        {
            ScopedAllocationCount count;

            // Blocks 0 to 59 run normally, 60 to 119 bypassed, and so on in turns of 60.
            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            allocations += count.count();
            locks += count.locks();
        }

        ++blocksProcessed;
    }

    EXPECT_EQ (allocations, 0u) << "over " << blocksProcessed << " blocks";
    EXPECT_EQ (locks, 0u) << "over " << blocksProcessed << " blocks";
    // The buffer holds just the last block's output here, and block 599 ran bypassed (599 / 60 =
    // 9, odd).
    EXPECT_TRUE (allFinite (block));
}

TEST (OrvaneProcessor, HostAutomationOnTheAudioThreadAddsNoAllocationOrLockToJucesOwn)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    ProcessorFixture fixture;
    JuceOnlyProcessor juceOnly;
    const auto ours = automateOnAnotherThread (*fixture.processor, false);
    const auto reference = automateOnAnotherThread (juceOnly, true);

    EXPECT_EQ (ours.allocations, 0u);
    EXPECT_EQ (reference.allocations, 0u);

    // The same notifications (the echo's included), and no lock beyond those JUCE's
    // listener lists take for them.
    EXPECT_EQ (ours.notifications, reference.notifications);
    EXPECT_GT (ours.notifications, ours.changes) << "held values echoed";
    // Compared with the reference rather than with zero, since JUCE's own notification takes
    // locks.
    EXPECT_EQ (ours.locks, reference.locks);
}

TEST (SpectralChain, FrameSizeSwitchesNeverAllocate)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    ProcessorFixture fixture (44100.0, 128);
    switchEverythingOn (fixture.processor->apvts);
    auto& processor = *fixture.processor;
    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    size_t allocations = 0;

    for (int i = 0; i < 400; ++i)
    {
        // The choice index cycles 0, 1, 2, 0 at blocks 0, 40, 80 and 120, so each size runs for
        // 5120 samples before the next switch.
        if (i % 40 == 0)
            fixture.set (paramIds::fftSize, static_cast<float> ((i / 40) % 3));

        block.clear();
        block.setSample (0, 0, 1.0f);

        // Opened after the parameter change and the refill, which therefore stay uncounted. There
        // is no warm-up, so the very first block counts too.
        ScopedAllocationCount count;
        processor.processBlock (block, midi);
        allocations += count.count();
    }

    EXPECT_EQ (allocations, 0u);
}
