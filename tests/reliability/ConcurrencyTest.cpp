#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testSupport;

namespace
{
/** Runs the processor on its own thread, block after block, as a host's audio thread does. */
class AudioThread
{
public:
    explicit AudioThread (OrvaneProcessor& processorToRun)
        : processor (processorToRun), thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        stop();
    }

    void stop()
    {
        keepRunning.store (false);

        if (thread.joinable())
            thread.join();
    }

    AudioWatch watch;
    std::atomic<int> blocksDone { 0 };

private:
    void run()
    {
        constexpr int blockSize = 128;
        Buffer block (processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        juce::Random random (21);
        int clock = 0;

        while (keepRunning.load())
        {
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int sample = 0; sample < blockSize; ++sample)
                    block.setSample (channel, sample, 0.3f * std::sin (0.05f * static_cast<float> ((clock + sample) * (1 + channel)))
                                                          + 0.02f * (random.nextFloat() - 0.5f));

            clock += blockSize;

            // Host automation on the audio thread, between blocks.
            auto* parameter = processor.getParameters()[random.nextInt (processor.getParameters().size())];
            parameter->setValue (random.nextFloat());

            watch.process (processor, block, midi);
            blocksDone.fetch_add (1);
        }
    }

    OrvaneProcessor& processor;
    std::atomic<bool> keepRunning { true };
    std::thread thread;
};
} // namespace

TEST (Concurrency, MessageThreadActionsWhileAudioRuns)
{
    ScopedTemporaryHome home;
    OrvaneProcessor processor;
    ASSERT_TRUE (setLayout (processor, 2, 2));
    switchEverythingOn (processor.apvts);
    processor.prepareToPlay (48000.0, 128);

    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    AudioThread audio (processor);
    juce::Random random (5);
    const auto rounds = longStressRun() ? 3000 : 120;
    float editorReads = 0.0f;

    // This thread plays the message thread and the host's state calls.
    for (int round = 0; round < rounds; ++round)
    {
        switch (round % 6)
        {
            case 0:
                processor.undoManager.beginNewTransaction ("Randomize");
                processor.randomiseParameters();
                break;

            case 1:
                processor.presetManager.loadPreset (random.nextInt ((int) processor.presetManager.presets.size()));
                break;

            case 2:
                processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
                break;

            case 3:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                break;
            }

            case 4:
                processor.undo();
                processor.redo();
                break;

            default:
                processor.presetManager.loadNextPreset();
                break;
        }

        // What the editor reads while audio runs.
        editorReads += processor.outputPeak.load() + processor.lfo1DisplayPhase.load() + static_cast<float> (processor.sequencer.currentStep.load())
                       + processor.modSourceValues[1].load() + static_cast<float> (processor.modSlots[0].destination.load())
                       + processor.spectralGate.gainReduction.load() + processor.spectralCompress.gainReduction.load()
                       + static_cast<float> (processor.chain.fftSize.load (std::memory_order_relaxed) + processor.chain.sampleRate.load (std::memory_order_relaxed));

        if (processor.chain.takeDisplaySpectra())
            editorReads += processor.chain.getOutputDisplaySpectrum()[3] + processor.chain.getInputDisplaySpectrum()[5];

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // Let the audio thread see the last change before stopping it.
    const auto target = audio.blocksDone.load() + 20;

    while (audio.blocksDone.load() < target)
        std::this_thread::yield();

    audio.stop();

    EXPECT_TRUE (std::isfinite (editorReads));
    EXPECT_GT (audio.watch.blocks, 0);
    expectHealthy (audio.watch);
}
