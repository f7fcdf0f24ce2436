#include "TestSupport.h"

#include "engine/ParameterIds.h"
#include "engine/ParameterStateAction.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{
/** Every parameter's plain value, as the audio thread reads it, in the processor's order. */
std::vector<float> plainValues (OrvaneProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (processor.apvts.getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID())->load());

    return values;
}

/** The plain values a saved state holds, in the processor's order. */
std::vector<float> plainValuesIn (OrvaneProcessor& processor, const juce::MemoryBlock& state)
{
    std::vector<float> values;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* parameters = xml != nullptr ? xml->getChildByName ("Parameters") : nullptr;

    if (parameters == nullptr)
        return values;

    const auto tree = juce::ValueTree::fromXml (*parameters);

    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        values.push_back (static_cast<float> (tree.getChildWithProperty ("id", id).getProperty ("value")));
    }

    return values;
}
} // namespace

TEST (Concurrency, StateSavedOnAnotherThreadNeverHoldsHalfAnUndoStep)
{
    // A host saves the project on a worker thread while the user randomises, undoes and
    // redoes on the message thread: every saved state holds the settings from between two
    // of those steps, never a mixture of a step half applied.
    ScopedTemporaryHome home;
    OrvaneProcessor processor;
    std::vector<std::vector<float>> wholeStates { plainValues (processor) };

    std::atomic<bool> keepSaving { true };
    std::vector<juce::MemoryBlock> saved;
    std::thread host ([&]
    {
        while (keepSaving.load())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            saved.push_back (std::move (state));
        }
    });

    const auto rounds = longStressRun() ? 2000 : 60;

    for (int round = 0; round < rounds; ++round)
    {
        processor.beginUndoStep ("Randomize");
        processor.randomiseParameters();
        wholeStates.push_back (plainValues (processor));

        processor.undo();
        wholeStates.push_back (plainValues (processor));

        processor.redo();
        wholeStates.push_back (plainValues (processor));
    }

    keepSaving.store (false);
    host.join();
    ASSERT_GT (saved.size(), 0u);

    int mixed = 0;

    for (const auto& state : saved)
    {
        const auto values = plainValuesIn (processor, state);
        mixed += std::find (wholeStates.begin(), wholeStates.end(), values) == wholeStates.end() ? 1 : 0;
    }

    EXPECT_EQ (mixed, 0) << "of " << saved.size() << " saved states";
}

TEST (Concurrency, StateLoadedOnAnotherThreadWhileTheUserEditsAndUndoes)
{
    // A host restores the project on a worker thread again and again while the user edits,
    // randomises, undoes and redoes on the message thread. Once the last load is done,
    // the processor holds the loaded settings and undo cannot take any of them back.
    ScopedTemporaryHome home;
    OrvaneProcessor processor;
    editParameter (processor.apvts, paramIds::dryWet, 0.25f);
    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);
    const auto loaded = plainValues (processor);

    std::atomic<bool> userDone { false };
    std::thread host ([&]
    {
        while (! userDone.load())
            processor.setStateInformation (savedState.getData(), (int) savedState.getSize());

        processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
    });

    juce::Random random (31);
    const auto rounds = longStressRun() ? 3000 : 100;

    for (int round = 0; round < rounds; ++round)
    {
        processor.beginUndoStep ({});
        editParameter (processor.apvts, paramIds::tiltAmount, random.nextFloat() * 2.0f - 1.0f);
        processor.beginUndoStep ("Randomize");
        processor.randomiseParameters();
        processor.undo();
        processor.redo();
        processor.undo();
    }

    userDone.store (true);
    host.join();

    EXPECT_EQ (plainValues (processor), loaded);
    EXPECT_FALSE (processor.undoManager.canUndo());
    processor.undo();
    EXPECT_EQ (plainValues (processor), loaded);
}

TEST (Concurrency, PresetLoadsAndABSwitchesWhileAHostLoadsAndSavesStates)
{
    // A host restores and saves the project on a worker thread again and again while the
    // user loads factory and user presets, steps through them, switches A/B, saves a preset
    // and undoes on the message thread. Nothing races (the ThreadSanitizer build runs this),
    // and once the host's last load is done the processor holds what it loaded.
    ScopedTemporaryHome home;
    OrvaneProcessor processor;
    editParameter (processor.apvts, paramIds::dryWet, 0.25f);
    ASSERT_TRUE (processor.presetManager.saveUserPreset ("Mine"));
    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);
    const auto loaded = plainValues (processor);
    const auto userPreset = processor.presetManager.currentIndex;

    std::atomic<bool> userDone { false };
    std::thread host ([&]
    {
        while (! userDone.load())
        {
            processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
            juce::MemoryBlock state;
            processor.getStateInformation (state);
        }

        processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
    });

    auto& presets = processor.presetManager;
    auto slot = processor.apvts.copyState();
    const auto rounds = longStressRun() ? 1000 : 200;

    for (int round = 0; round < rounds; ++round)
    {
        presets.loadPreset (round % 44);
        presets.loadPreset (userPreset);
        presets.loadNextPreset();
        presets.loadPreviousPreset();

        // The editor's A/B switch: the slot left keeps a copy, the other is brought in.
        auto leaving = processor.apvts.copyState();
        ParameterStateAction::performAsUndoStep (processor.apvts, slot, "A/B");
        slot = leaving;

        presets.saveUserPreset ("Mine");
        processor.undo();
        processor.redo();
    }

    userDone.store (true);
    host.join();

    EXPECT_EQ (plainValues (processor), loaded);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST (Concurrency, TheEditorNeverWaitsOnAHostsLoadOfAHugeState)
{
    // A host restores a state carrying megabytes besides the parameters on a worker thread
    // while the editor's timer begins its undo steps: the timer waits for the tree to be
    // swapped, never for the document to be read.
    ScopedTemporaryHome home;
    OrvaneProcessor processor;
    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (savedState.getData()) + 8, (int) savedState.getSize() - 9);
    const auto children = (int) (2 * 1024 * 1024 / sanitizerSlowdown);
    juce::MemoryOutputStream padding;

    for (int child = 0; child < children; ++child)
        padding << "<a/>";

    const auto huge = text.replace ("<Parameters>", "<Parameters>" + padding.toString());
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt ((int) huge.getNumBytesAsUTF8());
    blob << huge;
    blob.writeByte (0);

    constexpr int loads = 4;
    std::atomic<int> loadsDone { 0 };
    std::thread host ([&]
    {
        for (int load = 0; load < loads; ++load)
        {
            processor.setStateInformation (blob.getData(), (int) blob.getDataSize());
            loadsDone.fetch_add (1);
        }
    });

    double longestWaitMs = 0.0;

    while (loadsDone.load() < loads)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.beginUndoStep ({});
        longestWaitMs = std::max (longestWaitMs, juce::Time::getMillisecondCounterHiRes() - started);
        std::this_thread::yield();
    }

    host.join();

    // The tree is swapped in well under a frame of the editor's 30 Hz timer (reading the
    // document under the lock took seconds); the bound leaves a busy machine room to
    // preempt either thread for a frame or two.
    EXPECT_LT (longestWaitMs, 100.0 * sanitizerSlowdown);
}
