/*
 * Changes parameters far faster than a user could while audio runs, and checks the health of the
 * output over the whole run. One test moves every parameter before each block, the other switches
 * the frame size and rewires modulation routes at a steady pace. Both restore the same input
 * before each block, because processing overwrites it.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

using namespace testSupport;

namespace
{
/** Every parameter to a random normalised value, as a host's automation lane delivers it:
    setValue on the audio thread, just before the block. */
void automateEverything (juce::AudioProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
    {
        // setValue stores the value without telling listeners, so they are told separately. They
        // get the value read back, which may differ from the random number if the parameter snaps
        // to steps.
        parameter->setValue (random.nextFloat());
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
}
} // namespace

TEST (ParameterStorm, EveryParameterRandomEveryBlock)
{
    for (const auto blockSize : { 64, 512, 2000 })
    {
        SCOPED_TRACE (blockSize);
        OrvaneProcessor processor;
        ASSERT_TRUE (setLayout (processor, 2, 2));
        processor.prepareToPlay (48000.0, blockSize);

        auto input = makeNoise (blockSize, 4, 0.3f, static_cast<uint32_t> (blockSize));
        Buffer block (4, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (blockSize);
        AudioWatch watch;
        const auto seconds = longStressRun() ? 60.0 : 1.5;
        // The amount of audio is fixed, not the number of blocks: 1.5 seconds make 1125 blocks of
        // 64 samples but only 36 of 2000.
        const auto blocks = static_cast<int> (seconds * 48000.0 / blockSize);

        for (int i = 0; i < blocks; ++i)
        {
            automateEverything (processor, random);
            block.makeCopyOf (input, true);
            watch.process (processor, block, midi);
        }

        expectHealthy (watch);
    }
}

TEST (ParameterStorm, FrameSizeSwitchesSeveralTimesASecondWithRandomRoutes)
{
    OrvaneProcessor processor;
    switchEverythingOn (processor.apvts);
    processor.prepareToPlay (44100.0, 256);

    Buffer block (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (8);
    AudioWatch watch;
    const auto blocks = longStressRun() ? 100000 : 2000;
    const auto input = makeSine (330.0, 44100.0, 256, 2, 0.7f);

    for (int i = 0; i < blocks; ++i)
    {
        // About six switches a second: one every 30 blocks of 256 samples.
        if (i % 30 == 0)
            setParameter (processor.apvts, paramIds::fftSize, static_cast<float> (random.nextInt (3)));

        if (i % 10 == 0)
        {
            // One route is rewired at a time while the others keep their last settings, so random
            // combinations build up, including several routes to one destination.
            const auto route = random.nextInt (paramIds::numModRoutes);
            setParameter (processor.apvts, paramIds::modSrc[route], static_cast<float> (random.nextInt (numModSources)));
            setParameter (processor.apvts, paramIds::modDst[route], static_cast<float> (random.nextInt (numModDestinations)));
            setParameter (processor.apvts, paramIds::modAmt[route], random.nextFloat() * 2.0f - 1.0f);
        }

        block.makeCopyOf (input, true);
        watch.process (processor, block, midi);
    }

    expectHealthy (watch);
}
