#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

using namespace testSupport;

namespace
{
constexpr int flushesPerSecond = 50;      // the tree state copies changed values into its tree every 20 ms
constexpr int editorStepFlushes = 100;    // the open editor begins an undo step every two seconds

/** The continuous (float) parameters: what a host's automation lanes move all the time. */
std::vector<juce::AudioProcessorParameter*> continuousParameters (OrvaneProcessor& processor)
{
    std::vector<juce::AudioProcessorParameter*> parameters;

    for (auto* parameter : processor.getParameters())
        if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
            parameters.push_back (parameter);

    return parameters;
}

/** One flush interval of host automation: every continuous parameter moves, as JUCE's VST3
    wrapper hands a host's values over (setValueNotifyingHost, no gesture), then the tree
    state copies the values into its tree. */
void automateOneFlush (OrvaneProcessor& processor, const std::vector<juce::AudioProcessorParameter*>& automated, juce::Random& random)
{
    for (auto* parameter : automated)
        parameter->setValueNotifyingHost (random.nextFloat());

    processor.apvts.copyState();
}
} // namespace

TEST (ParameterHistory, HostAutomationNeverEntersTheHistory)
{
    // Three minutes of automation on every continuous parameter, with the editor closed (no
    // undo step ever begins) and open (a step every two seconds): the history stays empty, so
    // the memory it holds stays flat however long the host plays.
    struct Case
    {
        const char* name;
        bool editorOpen;
    };

    const Case cases[] { { "editor closed", false }, { "editor open", true } };
    constexpr int minutes = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaneProcessor processor;
        const auto automated = continuousParameters (processor);
        ASSERT_GE (automated.size(), 50u);
        juce::Random random (3);

        for (int flush = 0; flush < minutes * 60 * flushesPerSecond; ++flush)
        {
            if (c.editorOpen && flush % editorStepFlushes == 0)
                processor.beginUndoStep ({});

            automateOneFlush (processor, automated, random);
        }

        EXPECT_FALSE (processor.undoManager.canUndo());
        EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), 0);
        EXPECT_EQ (processor.undoManager.getUndoDescriptions().size(), 0);
    }
}

TEST (ParameterHistory, UserEditsAmidAutomationUndoExactly)
{
    // The host automates the filter while the user turns two knobs, each in a step of its
    // own: undo takes back the user's turns one at a time and leaves the host's values alone.
    OrvaneProcessor processor;
    const std::vector<juce::AudioProcessorParameter*> automated { processor.apvts.getParameter (paramIds::filterLowCut),
                                                                  processor.apvts.getParameter (paramIds::filterHighCut) };
    juce::Random random (9);

    const auto automate = [&] (int flushes)
    {
        for (int flush = 0; flush < flushes; ++flush)
            automateOneFlush (processor, automated, random);
    };

    automate (10);
    processor.beginUndoStep ({});
    editParameter (processor.apvts, paramIds::dryWet, 0.4f);
    automate (10);
    processor.beginUndoStep ({});
    editParameter (processor.apvts, paramIds::tiltAmount, -0.3f);
    automate (10);

    const auto hostLow = plainValue (processor, paramIds::filterLowCut);
    const auto hostHigh = plainValue (processor, paramIds::filterHighCut);

    processor.undo();
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::tiltAmount), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.4f);
    EXPECT_EQ (plainValue (processor, paramIds::filterLowCut), hostLow);
    EXPECT_EQ (plainValue (processor, paramIds::filterHighCut), hostHigh);

    processor.undo();
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 1.0f);
    EXPECT_EQ (plainValue (processor, paramIds::filterLowCut), hostLow);
    EXPECT_FALSE (processor.undoManager.canUndo());

    processor.redo();
    processor.redo();
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::dryWet), 0.4f);
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::tiltAmount), -0.3f);
    EXPECT_EQ (plainValue (processor, paramIds::filterHighCut), hostHigh);
}
