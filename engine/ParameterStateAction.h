#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One undo step's worth of parameter changes: a user's edit, a randomisation, a preset
    load or an A/B switch. It keeps, for each parameter the step changed, the normalised
    value before and after, and sets exactly those when undone or redone. It writes only
    the parameters: the tree state copies their values into its tree on its own, and that
    copy records nothing, so nothing can slip into the history after an undo. Message thread. */
class ParameterStateAction : public juce::UndoableAction
{
public:
    /** Every parameter's normalised value, in the order of the processor's parameter list. */
    using Values = std::vector<float>;

    /** The step from `before` to `after` (see capture). With `alreadyApplied` the parameters
        hold `after` already and the first perform only records the step. */
    ParameterStateAction (juce::AudioProcessor& processor, const Values& before, const Values& after, bool alreadyApplied);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    /** Two steps recorded one after the other into the same undo step make one. */
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

    /** True when the step changes no parameter. */
    bool isEmpty() const noexcept { return changes.empty(); }

    /** The parameters' current normalised values, as the audio thread sees them. */
    static Values capture (const juce::AudioProcessor& processor);

    /** `values` with every parameter that `tree` (a "Parameters" tree, plain values) holds
        set to the tree's value; parameters the tree lacks keep theirs. */
    static Values overlay (juce::AudioProcessorValueTreeState& state, Values values, const juce::ValueTree& tree);

    /** Brings the parameters to the values `tree` holds as one undo step named `stepName`,
        through the processor's undo history when it has one (else applied, not recorded). */
    static void performAsUndoStep (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree,
                                   const juce::String& stepName);

private:
    struct Change
    {
        int parameterIndex;
        float before;
        float after;
    };

    ParameterStateAction (juce::AudioProcessor& processor, std::vector<Change> changes);

    /** Sets every changed parameter to its value after (forward) or before the step and tells
        the host so, even where a parameter holds that value already: the host may have been
        told another since. */
    void apply (bool forward) const;

    juce::AudioProcessor& processor;
    std::vector<Change> changes;
    bool skipNextPerform = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterStateAction)
};
