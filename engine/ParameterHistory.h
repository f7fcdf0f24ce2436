#pragma once

#include "ParameterStateAction.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

/** The undo history of a processor's parameters.

    Only the user's own changes enter it: what a parameter gesture changes (every control of
    the editor edits inside one) and the whole-state steps (randomise, a preset, an A/B
    switch). A host's automation sets parameters without a gesture and never enters it, so
    the history stays as small as the user's edits however long a host plays. The parameter
    tree is kept without an undo manager: its copies of the values record nothing.

    One lock serialises every change of the history with the host's state calls, which may
    come on any thread: a state is never saved or loaded halfway through an undo, and a load
    never clears the history while an undo walks it. The history itself lives on the
    message thread; clear() may be called from any thread. */
class ParameterHistory : private juce::AudioProcessorListener,
                         private juce::AsyncUpdater
{
public:
    using Values = ParameterStateAction::Values;

    /** Implemented by a processor that has a history, so that code holding only its tree
        state (presets, the editor's A/B switch) records its steps there. */
    struct Owner
    {
        virtual ~Owner() = default;
        virtual ParameterHistory& getParameterHistory() noexcept = 0;
    };

    /** The history of `processor`, or null when it has none. */
    static ParameterHistory* of (juce::AudioProcessor& processor) noexcept;

    /** Starts recording the gestures on every parameter of `processor` into `undoManager`. */
    ParameterHistory (juce::AudioProcessor& processor, juce::UndoManager& undoManager);
    ~ParameterHistory() override;

    /** Message thread: begins a new undo step named `name`; the edits made so far, a gesture
        still under way included, stay in the step before. */
    void beginStep (const juce::String& name);

    /** Message thread: runs `change`, which sets parameters, and records what it changed as
        one action of the current step. */
    void recordChange (const std::function<void()>& change);

    /** Message thread: sets the parameters to `target` (given their values now, returns
        every parameter's normalised value) as one undo step of its own named `name`. */
    void performStep (const std::function<Values (const Values& now)>& target, const juce::String& name);

    /** Message thread: steps back or forward through the history; nothing at either end. */
    void undo();
    void redo();

    /** Any thread: forgets every step and every edit not yet recorded, so nothing from
        before can be undone (a loaded state). */
    void clear();

    /** Held by the host's state calls so that they never meet a change of the history. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    /** A finished gesture's change, waiting to be recorded. */
    struct Edit
    {
        int parameterIndex;
        float before;
        float after;
        int generation;
    };

    /** A gesture under way: the value its parameter had when it began or was last recorded. */
    struct OpenGesture
    {
        bool open = false;
        float start = 0.0f;
        int generation = 0;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void handleAsyncUpdate() override;

    /** With the lock held: records the finished gestures' edits (and, with `includeOpen`, what
        the gestures under way changed so far) as one action of the current step. */
    void recordEdits (bool includeOpen);

    /** After the history set parameters: gestures under way go on from the values now. */
    void restartOpenGestures();

    juce::AudioProcessor& processor;
    juce::UndoManager& undoManager;
    juce::CriticalSection lock;
    std::atomic<int> generation { 0 };        // counts clear(); any thread writes, message thread reads
    std::vector<Edit> finishedEdits;          // message thread
    std::vector<OpenGesture> openGestures;    // message thread, one per parameter

    JUCE_DECLARE_NON_COPYABLE (ParameterHistory)
};
