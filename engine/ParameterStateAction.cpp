/*
 * Turns a change to a set of parameter values into one undoable action that stores, for each
 * parameter that differs, its index and its normalised value before and after. Snapshots come from
 * capture, and overlay lays a stored tree's values over one. The constructor keeps the
 * differences, and perform and undo both go through apply, which writes one side of each change to
 * the processor. Positions in a snapshot are parameter indices, so the steps agree only while the
 * parameter list keeps its order.
 */
#include "ParameterStateAction.h"

#include "ParameterHistory.h"

#include <map>

namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

/** Each change's weight in the undo manager's limit, as a tree property change weighs. */
constexpr int unitsPerChange = 10;
} // namespace

ParameterStateAction::ParameterStateAction (juce::AudioProcessor& processorToChange, const Values& before,
                                            const Values& after, bool alreadyApplied)
    : processor (processorToChange),
      skipNextPerform (alreadyApplied)
{
    jassert (before.size() == after.size());

    // Before {0.2, 0.5} and after {0.2, 0.7} leave one change: index 1, from 0.5 to 0.7.
    for (size_t index = 0; index < before.size() && index < after.size(); ++index)
        if (! (before[index] == after[index]))
            changes.push_back ({ (int) index, before[index], after[index] });
}

ParameterStateAction::ParameterStateAction (juce::AudioProcessor& processorToChange, std::vector<Change> changesToMake)
    : processor (processorToChange),
      changes (std::move (changesToMake))
{
}

bool ParameterStateAction::perform()
{
    // Values already in place are not sent again on the first perform; clearing the flag lets a
    // later redo apply them.
    if (skipNextPerform)
        skipNextPerform = false;
    else
        apply (true);

    return true;
}

bool ParameterStateAction::undo()
{
    apply (false);
    return true;
}

int ParameterStateAction::getSizeInUnits()
{
    // An action without changes still weighs 1; three changes weigh 30.
    return juce::jmax (1, (int) changes.size() * unitsPerChange);
}

juce::UndoableAction* ParameterStateAction::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* next = dynamic_cast<ParameterStateAction*> (nextAction);

    if (next == nullptr || &next->processor != &processor)
        return nullptr;

    // Each parameter goes from its value before the first change to its value after the last.
    std::map<int, Change> merged;

    for (const auto* action : { this, next })
    {
        for (const auto& change : action->changes)
        {
            // An existing entry keeps its first "before", so 0.2 to 0.5 followed by 0.5 to 0.7
            // becomes 0.2 to 0.7.
            auto [entry, isNew] = merged.try_emplace (change.parameterIndex, change);

            if (! isNew)
                entry->second.after = change.after;
        }
    }

    std::vector<Change> changesOfBoth;

    // A parameter that ends where it began drops out.
    for (const auto& [index, change] : merged)
        if (! (change.before == change.after))
            changesOfBoth.push_back (change);

    return new ParameterStateAction (processor, std::move (changesOfBoth));
}

ParameterStateAction::Values ParameterStateAction::capture (const juce::AudioProcessor& processor)
{
    Values values;
    values.reserve ((size_t) processor.getParameters().size());

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

ParameterStateAction::Values ParameterStateAction::overlay (juce::AudioProcessorValueTreeState& state, Values values,
                                                            const juce::ValueTree& tree)
{
    const auto& parameters = state.processor.getParameters();

    for (int index = 0; index < parameters.size() && index < (int) values.size(); ++index)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (index)))
        {
            const auto child = tree.getChildWithProperty (idProperty, ranged->paramID);

            // The tree holds values in the parameter's own range, while snapshots hold 0 to 1. A
            // parameter without a stored value keeps the one passed in.
            if (child.isValid() && child.hasProperty (valueProperty))
                values[(size_t) index] = ranged->convertTo0to1 ((float) child.getProperty (valueProperty));
        }
    }

    return values;
}

void ParameterStateAction::performAsUndoStep (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree,
                                              const juce::String& stepName)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* history = ParameterHistory::of (state.processor))
    {
        history->performStep ([&state, &tree] (const Values& before) { return overlay (state, before, tree); }, stepName);
        return;
    }

    const auto before = capture (state.processor);
    // Without a history the action is temporary: it applies the values at once and leaves no undo
    // step.
    ParameterStateAction (state.processor, before, overlay (state, before, tree), false).perform();
}

void ParameterStateAction::apply (bool forward) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& parameters = processor.getParameters();

    // The array's operator[] gives nullptr for an index out of range, so such a change is skipped.
    for (const auto& change : changes)
        if (auto* parameter = parameters[change.parameterIndex])
            parameter->setValueNotifyingHost (forward ? change.after : change.before);
}
