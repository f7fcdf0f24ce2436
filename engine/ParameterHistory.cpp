/*
 * Turns parameter gestures and whole-state changes into actions on a JUCE UndoManager. A gesture's
 * begin notes the starting value and its end queues an edit; recordEdits then merges the queue
 * into one ParameterStateAction. The public steps first flush pending edits, then change the
 * history, and those that set parameters finally rebase the gestures still open. The gesture lists
 * belong to the message thread, while the lock guards the history itself, and a generation number
 * lets clear() make old edits stale without touching those lists.
 */
#include "ParameterHistory.h"

namespace
{
/** Gestures are the editor's, on the message thread; one from anywhere else is not a user's edit. */
bool onMessageThread() noexcept
{
    // Also false while no MessageManager exists, and asking does not create one.
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

ParameterHistory* ParameterHistory::of (juce::AudioProcessor& processor) noexcept
{
    // A sideways cast: Owner is unrelated to AudioProcessor, so it succeeds only when the
    // processor's own class derives from both.
    auto* owner = dynamic_cast<Owner*> (&processor);
    return owner != nullptr ? &owner->getParameterHistory() : nullptr;
}

// The parameters must already exist, since openGestures gets its one entry per parameter here and
// is later indexed by parameter number without a bounds check.
ParameterHistory::ParameterHistory (juce::AudioProcessor& processorToWatch, juce::UndoManager& undoManagerToUse)
    : processor (processorToWatch),
      undoManager (undoManagerToUse),
      openGestures ((size_t) processorToWatch.getParameters().size())
{
    processor.addListener (this);
}

ParameterHistory::~ParameterHistory()
{
    // Listening stops first so that no gesture can queue another update after the pending one is
    // cancelled; an update delivered later would run on a destroyed object.
    processor.removeListener (this);
    cancelPendingUpdate();
}

void ParameterHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    auto* parameter = processor.getParameters()[parameterIndex];

    // The thread check is what lets openGestures and finishedEdits go without a lock of their own.
    // The array gives null for an index out of range.
    if (parameter == nullptr || ! onMessageThread())
        return;

    auto& gesture = openGestures[(size_t) parameterIndex];
    gesture = { true, parameter->getValue(), generation.load() };
}

void ParameterHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    auto* parameter = processor.getParameters()[parameterIndex];

    if (parameter == nullptr || ! onMessageThread())
        return;

    auto& gesture = openGestures[(size_t) parameterIndex];

    // An end whose begin was turned away or never seen has no starting value, so there is nothing
    // to record.
    if (! gesture.open)
        return;

    gesture.open = false;
    // The edit carries the generation its gesture held, not the current one. A gesture begun at
    // generation 3 and ended after a clear() raised it to 4 is thus skipped by recordEdits.
    finishedEdits.push_back ({ parameterIndex, gesture.start, parameter->getValue(), gesture.generation });

    // This runs under the parameter's listener lock, which everywhere else is taken after the
    // history's lock: only try for it, and leave the edit to the message loop while a state
    // call holds it.
    const juce::ScopedTryLock scopedLock (lock);

    if (scopedLock.isLocked())
        recordEdits (false);
    else
        triggerAsyncUpdate();
}

// Runs from the message loop, outside the parameter's listener lock, so here it can wait for the
// history's lock. If another step has recorded the queue meanwhile, it finds no edits left.
void ParameterHistory::handleAsyncUpdate()
{
    const juce::ScopedLock scopedLock (lock);
    recordEdits (false);
}

void ParameterHistory::recordEdits (bool includeOpen)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& parameters = processor.getParameters();
    // clear() raises the generation under the same lock, so it cannot move while the edits are
    // compared with it.
    const auto current = generation.load();
    // Both sides start from one capture, so only parameters given an earlier value below differ.
    // Going through the queue backwards leaves the oldest value standing: edits 0.2 to 0.5 and 0.5
    // to 0.7 become 0.2 to 0.7.
    auto before = ParameterStateAction::capture (processor);
    auto after = before;

    // Later edits of a parameter go on from where earlier ones ended: the first edit's value
    // before, and the value now after.
    for (auto edit = finishedEdits.rbegin(); edit != finishedEdits.rend(); ++edit)
        if (edit->generation == current && juce::isPositiveAndBelow (edit->parameterIndex, (int) before.size()))
            before[(size_t) edit->parameterIndex] = edit->before;

    finishedEdits.clear();

    if (includeOpen)
    {
        for (size_t index = 0; index < openGestures.size(); ++index)
        {
            auto& gesture = openGestures[index];

            if (! gesture.open)
                continue;

            if (gesture.generation == current)
                before[index] = gesture.start;

            // The part recorded now must not be recorded again when the gesture ends. A drag from
            // 0.2 that has reached 0.5 goes on from 0.5, and ending at 0.8 queues only 0.5 to 0.8.
            // A gesture from before a clear() rejoins the current generation here.
            gesture.start = parameters[(int) index]->getValue();
            gesture.generation = current;
        }
    }

    auto action = std::make_unique<ParameterStateAction> (processor, before, after, true);

    // perform() takes ownership of the action; an empty one stays with the unique_ptr and is
    // deleted.
    if (! action->isEmpty())
        undoManager.perform (action.release());
}

void ParameterHistory::restartOpenGestures()
{
    const auto& parameters = processor.getParameters();

    for (size_t index = 0; index < openGestures.size(); ++index)
    {
        if (openGestures[index].open)
        {
            openGestures[index].start = parameters[(int) index]->getValue();
            openGestures[index].generation = generation.load();
        }
    }
}

void ParameterHistory::beginStep (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock scopedLock (lock);
    // Recording comes before the new transaction, because perform() adds to whichever transaction
    // is current.
    recordEdits (true);
    undoManager.beginNewTransaction (name);
}

void ParameterHistory::recordChange (const std::function<void()>& change)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock scopedLock (lock);
    recordEdits (true);

    // Captured after the pending edits are recorded, so their changes are not counted as part of
    // this one.
    const auto before = ParameterStateAction::capture (processor);
    change();
    auto action = std::make_unique<ParameterStateAction> (processor, before, ParameterStateAction::capture (processor), true);

    if (! action->isEmpty())
        undoManager.perform (action.release());

    // Without this, an open gesture would later claim the values set here as its own edit.
    restartOpenGestures();
}

void ParameterHistory::performStep (const std::function<Values (const Values& now)>& target, const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock scopedLock (lock);
    recordEdits (true);
    undoManager.beginNewTransaction (name);

    const auto before = ParameterStateAction::capture (processor);
    // Nothing has set the parameters yet, so performing the action is what applies the target; the
    // recording methods pass true because their values are already in place.
    undoManager.perform (new ParameterStateAction (processor, before, target (before), false));
    restartOpenGestures();
}

void ParameterHistory::undo()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock scopedLock (lock);
    // A drag still under way joins the current transaction first, so undoing takes it back as
    // well.
    recordEdits (true);
    undoManager.undo();
    restartOpenGestures();
}

void ParameterHistory::redo()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock scopedLock (lock);
    // If this records an edit, the UndoManager drops the undone steps, as it does for any new
    // action, and redo() then has nothing to do.
    recordEdits (true);
    undoManager.redo();
    restartOpenGestures();
}

void ParameterHistory::clear()
{
    const juce::ScopedLock scopedLock (lock);
    // The queued edits belong to the message thread and cannot be emptied from here, so raising
    // the generation makes recordEdits pass over them instead.
    ++generation;
    undoManager.clearUndoHistory();
}
