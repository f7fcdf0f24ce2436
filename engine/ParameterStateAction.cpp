#include "ParameterStateAction.h"

namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

template <typename Function>
void forEachParameter (juce::AudioProcessorValueTreeState& state, Function&& function)
{
    const auto& parameters = state.processor.getParameters();

    for (int index = 0; index < parameters.size(); ++index)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (index)))
            function ((size_t) index, *ranged);
}
} // namespace

ParameterStateAction::ParameterStateAction (juce::AudioProcessorValueTreeState& stateToChange, Values valuesBefore,
                                            Values valuesAfter)
    : state (stateToChange),
      before (std::move (valuesBefore)),
      after (std::move (valuesAfter))
{
}

bool ParameterStateAction::perform()
{
    apply (state, after);
    return true;
}

bool ParameterStateAction::undo()
{
    apply (state, before);
    return true;
}

int ParameterStateAction::getSizeInUnits()
{
    // Comparable with the tree's own property actions (ten units each), one per parameter.
    return (int) after.size() * 10;
}

ParameterStateAction::Values ParameterStateAction::capture (juce::AudioProcessorValueTreeState& state)
{
    Values values ((size_t) state.processor.getParameters().size(), 0.0f);

    forEachParameter (state, [&] (size_t index, juce::RangedAudioParameter& parameter)
    {
        values[index] = parameter.getValue();
    });

    return values;
}

ParameterStateAction::Values ParameterStateAction::overlay (juce::AudioProcessorValueTreeState& state, Values values,
                                                            const juce::ValueTree& tree)
{
    forEachParameter (state, [&] (size_t index, juce::RangedAudioParameter& parameter)
    {
        const auto child = tree.getChildWithProperty (idProperty, parameter.paramID);

        if (child.isValid() && child.hasProperty (valueProperty) && index < values.size())
            values[index] = parameter.convertTo0to1 ((float) child.getProperty (valueProperty));
    });

    return values;
}

void ParameterStateAction::apply (juce::AudioProcessorValueTreeState& state, const Values& values)
{
    JUCE_ASSERT_MESSAGE_THREAD

    forEachParameter (state, [&] (size_t index, juce::RangedAudioParameter& parameter)
    {
        if (index >= values.size())
            return;

        if (parameter.getValue() != values[index])
            parameter.setValueNotifyingHost (values[index]);

        // The tree entry ends equal to what the tree state now holds for the parameter, so
        // the tree state's own flush finds nothing to record after this step. Set without
        // the undo manager: this action is the record.
        auto entry = state.state.getChildWithProperty (idProperty, parameter.paramID);
        const auto held = state.getRawParameterValue (parameter.paramID)->load();

        if (entry.isValid() && (! entry.hasProperty (valueProperty) || (float) entry.getProperty (valueProperty) != held))
            entry.setProperty (valueProperty, held, nullptr);
    });
}

void ParameterStateAction::performAsUndoStep (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree,
                                              const juce::String& stepName)
{
    auto before = capture (state);
    auto after = overlay (state, before, tree);

    if (state.undoManager == nullptr)
    {
        apply (state, after);
        return;
    }

    state.undoManager->beginNewTransaction (stepName);
    state.undoManager->perform (new ParameterStateAction (state, std::move (before), std::move (after)));
}
