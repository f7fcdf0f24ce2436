#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One undo step that sets every parameter of a tree state at once: a preset load, an
    A/B switch or a randomisation. It keeps the value of every parameter before and
    after the step and applies either set exactly, to the parameters and to the tree
    together, so the tree's own later flush of parameter values finds nothing left to
    record and cannot slip a change in after an undo. Message thread only. */
class ParameterStateAction : public juce::UndoableAction
{
public:
    /** Normalised values in the order of the processor's parameter list. */
    using Values = std::vector<float>;

    /** `before` and `after` hold every parameter's normalised value (see capture). */
    ParameterStateAction (juce::AudioProcessorValueTreeState& state, Values before, Values after);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    /** The parameters' current normalised values, as the audio thread sees them (a change
        the tree has not picked up yet included). */
    static Values capture (juce::AudioProcessorValueTreeState& state);

    /** `values` with every parameter that `tree` (a "Parameters" tree, plain values) holds
        set to the tree's value; parameters the tree lacks keep theirs. */
    static Values overlay (juce::AudioProcessorValueTreeState& state, Values values, const juce::ValueTree& tree);

    /** Sets every parameter and its tree entry to `values` without touching the undo history. */
    static void apply (juce::AudioProcessorValueTreeState& state, const Values& values);

    /** Brings the parameters to the values `tree` holds as one undo step named `stepName`
        (applied at once; without an undo manager it is applied and not recorded). */
    static void performAsUndoStep (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree,
                                   const juce::String& stepName);

private:
    juce::AudioProcessorValueTreeState& state;
    Values before, after;

    JUCE_DECLARE_NON_COPYABLE (ParameterStateAction)
};
