// brindle_editor_cost: what an open editor costs the host's message thread.
//
//   run-with-display.sh brindle_editor_cost [--seconds S] [--page P] [--zoom Z] [--displays-only]
//                                           [--silent] [--no-window-timer]
//
// Opens the processor's editor in a real window (under an X server with a window manager,
// as tests/editor/run-with-display.sh provides), streams a steady signal through the
// processor on a thread of its own at real-time pace, shows page P (default 8, the
// "DELAY & REVERB" section) and measures the message thread's CPU time per second of
// wall time at zoom 1.0 and 1.5 (or only at Z). The zoom is what the editor's own zoom does: a scale
// transform on the editor inside a host window of the scaled size.
// --displays-only measures the spectrogram and the chain strip alone in such a window,
// which separates their cost from the rest of the editor's; --silent runs no audio, which
// shows what the window costs when nothing moves; --no-window-timer stops the editor's own
// 30 Hz timer, to show the editor's cost without its whole-window repaints.

#include "editor/ChainStrip.h"
#include "editor/OrvaneEditor.h"
#include "editor/SpectrogramComponent.h"
#include "editor/ThemePalette.h"
#include "processor/OrvaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** Feeds the processor blocks of a tone with a little noise, at the pace a host would. */
class AudioFeeder
{
public:
    explicit AudioFeeder (OrvaneProcessor& processorToFeed)
        : processor (processorToFeed),
          thread ([this] { run(); })
    {
    }

    ~AudioFeeder()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        double phase = 0.0;

        while (running)
        {
            buffer.clear();

            for (int sample = 0; sample < blockSize; ++sample)
            {
                const auto value = 0.3f * (float) std::sin (phase) + 0.02f * (random.nextFloat() - 0.5f);
                phase += juce::MathConstants<double>::twoPi * 440.0 / sampleRate;

                for (int channel = 0; channel < juce::jmin (2, channels); ++channel)
                    buffer.setSample (channel, sample, value);
            }

            phase = std::fmod (phase, juce::MathConstants<double>::twoPi);
            midi.clear();
            processor.processBlock (buffer, midi);

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
            std::this_thread::sleep_until (next);
        }
    }

    OrvaneProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** The host's window: holds the editor (or the two displays) under a zoom transform. */
class HostWindow : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (paletteBackground);
    }

    void show (juce::Component& content, float scale)
    {
        if (content.getParentComponent() != this)
            addAndMakeVisible (content);

        // An editor is scaled through its host-scale path, which sets the same transform
        // without tripping the editor's check against transforms of its own.
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&content))
            editor->setScaleFactor (scale);
        else
            content.setTransform (juce::AffineTransform::scale (scale));
        setSize (juce::roundToInt (OrvaneEditor::canvasWidth * scale), juce::roundToInt (OrvaneEditor::canvasHeight * scale));

        if (! isOnDesktop())
        {
            setTopLeftPosition (40, 40);
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            setVisible (true);
            toFront (false);
        }
    }
};

/** The spectrogram and the strip alone, where the editor places them. */
class DisplaysOnly : public juce::Component
{
public:
    explicit DisplaysOnly (OrvaneProcessor& processor)
        : spectrogram (processor.chain, processor.apvts),
          chainStrip (processor.apvts)
    {
        setSize (OrvaneEditor::canvasWidth, OrvaneEditor::canvasHeight);
        addAndMakeVisible (spectrogram);
        addAndMakeVisible (chainStrip);
        spectrogram.setBounds (10, 42, 1130, 228);
        chainStrip.setBounds (10, 276, 1130, 64);
    }

    SpectrogramComponent spectrogram;
    ChainStrip chainStrip;
};

double argument (const juce::StringArray& args, const juce::String& name, double fallback)
{
    const auto index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1].getDoubleValue() : fallback;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // JUCE finds no screen when it cannot reach an X server: there is no window to measure.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "brindle_editor_cost: no X display (DISPLAY=\""
                  << juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) << "\"); run it under an X server,"
                  << " for example with tests/editor/run-with-display.sh" << std::endl;
        return 1;
    }
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto seconds = argument (args, "--seconds", 5.0);
    const auto page = (int) argument (args, "--page", 8.0);
    const auto displaysOnly = args.contains ("--displays-only");
    const auto silent = args.contains ("--silent");
    const auto withoutWindowTimer = args.contains ("--no-window-timer");

    OrvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<DisplaysOnly> displays;
    juce::Component* content = nullptr;

    if (displaysOnly)
    {
        displays = std::make_unique<DisplaysOnly> (processor);
        content = displays.get();
    }
    else
    {
        editor.reset (processor.createEditorIfNeeded());
        auto* orvane = dynamic_cast<OrvaneEditor*> (editor.get());

        if (orvane == nullptr)
        {
            std::cerr << "the processor made no OrvaneEditor" << std::endl;
            return 1;
        }

        orvane->selectPage (page);
        content = orvane;

        // What the editor costs without its own 30 Hz timer, which repaints the whole
        // window: the timer is a private base, reachable only through this cast.
        if (withoutWindowTimer)
            ((juce::Timer*) orvane)->stopTimer();
    }

    auto* messageManager = juce::MessageManager::getInstance();
    int result = 0;

    {
        std::unique_ptr<AudioFeeder> feeder;

        if (! silent)
            feeder = std::make_unique<AudioFeeder> (processor);

        HostWindow window;

        std::cout << (displaysOnly ? juce::String ("spectrogram and chain strip alone")
                                   : "whole editor, page " + juce::String (page) + (withoutWindowTimer ? " without its own timer" : ""))
                  << (silent ? ", no audio, " : ", audio running, ") << seconds << " s per zoom" << std::endl;

        const auto onlyZoom = (float) argument (args, "--zoom", 0.0);

        for (const auto scale : { 1.0f, 1.5f })
        {
            if (onlyZoom > 0.0f && scale != onlyZoom)
                continue;

            window.show (*content, scale);
            messageManager->runDispatchLoopUntil (1000);   // the window maps, the first pictures are drawn

            if (window.getPeer() == nullptr)
            {
                std::cerr << "brindle_editor_cost: the window did not open" << std::endl;
                result = 1;
                break;
            }

            const auto cpuStart = threadCpuSeconds();
            const auto wallStart = juce::Time::getMillisecondCounterHiRes();
            messageManager->runDispatchLoopUntil (juce::roundToInt (seconds * 1000.0));
            const auto cpu = threadCpuSeconds() - cpuStart;
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;

            std::cout << "zoom " << juce::String (scale, 2) << ": message thread " << juce::String (100.0 * cpu / wall, 1)
                      << " % of one core (" << juce::String (cpu, 3) << " s CPU in " << juce::String (wall, 2) << " s)" << std::endl;
        }

        window.removeChildComponent (content);
    }

    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
    displays.reset();
    processor.releaseResources();
    return result;
}
