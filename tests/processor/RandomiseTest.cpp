#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace testSupport;

namespace
{
struct Limits
{
    const char* id;
    float low;
    float high;
};

// The ranged parameters and the limits their random values must keep.
const Limits rangedLimits[] {
    { "shiftSemitones", -12.0f, 12.0f },    { "gateThreshold", -60.0f, -15.0f },   { "tiltAmount", -0.6f, 0.6f },
    { "blurDecay", 0.0f, 0.85f },           { "scrambleAmount", 0.0f, 0.7f },      { "scrambleSeed", 1.0f, 100.0f },
    { "morphAmount", 0.0f, 0.8f },          { "compressThreshold", -45.0f, -10.0f }, { "compressRatio", 1.0f, 8.0f },
    { "delayTime", 0.05f, 0.8f },           { "delayCurve", 0.0f, 1.0f },          { "delayFeedback", 0.0f, 0.7f },
    { "reverbDecay", 0.2f, 0.9f },          { "reverbDiffusion", 0.1f, 0.9f },     { "reverbPreDelay", 0.0f, 0.5f },
    { "looperSpeed", 0.25f, 2.0f },         { "dryWet", 0.3f, 1.0f },              { "stereoWidth", 0.0f, 1.0f },
    { "harmonizerInterval", -12.0f, 12.0f }, { "harmonizerMix", 0.2f, 0.8f },      { "ringModFreq", 80.0f, 2000.0f },
    { "formantShift", -6.0f, 6.0f },
};

const char* const randomSwitches[] { "shiftEnable", "gateEnable", "tiltEnable", "blurEnable", "scrambleEnable",
                                     "morphEnable", "compressEnable", "delayEnable", "reverbEnable", "stereoEnable",
                                     "harmonizerEnable", "ringModEnable", "formantEnable" };

// Choices drawn by index: their number of possible draws.
const std::pair<const char*, int> randomChoices[] { { "freezeMode", 4 }, { "fftSize", 3 }, { "seqDiv", 8 } };

/** Every identifier that randomise may change. */
std::set<juce::String> randomisedIds()
{
    std::set<juce::String> ids;

    for (const auto& row : rangedLimits)
        ids.insert (row.id);

    for (const auto* id : randomSwitches)
        ids.insert (id);

    for (const auto& [id, count] : randomChoices)
        ids.insert (id);

    ids.insert ("freezeActive");
    ids.insert ("looperActive");

    for (const auto* id : paramIds::seqStep)
        ids.insert (id);

    return ids;
}

/** Every parameter's normalised value by identifier. */
std::map<juce::String, float> normalisedValues (OrvaneProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = ranged->getValue();

    return values;
}

/** Seeded values on every parameter, recorded in the tree as the editor's timer would have. */
void scatterParameters (OrvaneProcessor& processor, int seed)
{
    juce::Random random (seed);

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    processor.apvts.copyState();
}

/** What the editor's "RND" button does. */
void pressRandomise (OrvaneProcessor& processor)
{
    processor.undoManager.beginNewTransaction ("Randomize");
    processor.randomiseParameters();
}

void expectSame (const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (actual.at (id), value) << id;
}
} // namespace

TEST (Randomise, EveryValueStaysWithinItsLimits)
{
    constexpr int numCalls = 400;
    constexpr float tolerance = 1.0e-5f;
    OrvaneProcessor processor;
    std::map<juce::String, std::pair<float, float>> seen;   // smallest and largest value per ranged parameter
    std::map<juce::String, std::set<int>> choicesSeen;

    for (int call = 0; call < numCalls; ++call)
    {
        pressRandomise (processor);

        for (const auto& row : rangedLimits)
        {
            const auto value = plainValue (processor, row.id);
            ASSERT_GE (value, row.low - tolerance) << row.id;
            ASSERT_LE (value, row.high + tolerance) << row.id;

            auto& extremes = seen.try_emplace (row.id, value, value).first->second;
            extremes = { std::min (extremes.first, value), std::max (extremes.second, value) };
        }

        for (const auto* id : randomSwitches)
            ASSERT_TRUE (plainValue (processor, id) == 0.0f || plainValue (processor, id) == 1.0f) << id;

        for (const auto* id : { "freezeActive", "looperActive" })
            ASSERT_TRUE (plainValue (processor, id) == 0.0f || plainValue (processor, id) == 1.0f) << id;

        for (const auto& [id, count] : randomChoices)
        {
            const auto index = plainValue (processor, id);
            ASSERT_EQ (index, std::floor (index)) << id;
            ASSERT_GE (index, 0.0f) << id;
            ASSERT_LT (index, static_cast<float> (count)) << id;
            choicesSeen[id].insert (static_cast<int> (index));
        }

        for (const auto* id : paramIds::seqStep)
        {
            ASSERT_GE (plainValue (processor, id), 0.0f) << id;
            ASSERT_LE (plainValue (processor, id), 1.0f) << id;
        }
    }

    // The draws cover each row from end to end, and every allowed choice comes up.
    for (const auto& row : rangedLimits)
    {
        const auto span = row.high - row.low;
        EXPECT_LT (seen[row.id].first, row.low + 0.05f * span) << row.id;
        EXPECT_GT (seen[row.id].second, row.high - 0.05f * span) << row.id;
    }

    for (const auto& [id, count] : randomChoices)
        EXPECT_EQ (static_cast<int> (choicesSeen[id].size()), count) << id;
}

TEST (Randomise, SwitchesComeOnAtTheirProbabilities)
{
    // The generator is seeded from the system on purpose, so the bounds sit five
    // standard deviations or more away from the expected fractions.
    constexpr int numCalls = 1000;
    OrvaneProcessor processor;
    int switchesOn = 0;
    int freezeOn = 0;
    int looperOn = 0;

    for (int call = 0; call < numCalls; ++call)
    {
        processor.randomiseParameters();

        for (const auto* id : randomSwitches)
            switchesOn += plainValue (processor, id) > 0.5f ? 1 : 0;

        freezeOn += plainValue (processor, "freezeActive") > 0.5f ? 1 : 0;
        looperOn += plainValue (processor, "looperActive") > 0.5f ? 1 : 0;
    }

    EXPECT_NEAR (switchesOn / (numCalls * static_cast<double> (std::size (randomSwitches))), 0.4, 0.025);
    EXPECT_NEAR (freezeOn / static_cast<double> (numCalls), 0.25, 0.07);
    EXPECT_NEAR (looperOn / static_cast<double> (numCalls), 0.2, 0.065);
}

TEST (Randomise, LeavesEveryOtherParameterAlone)
{
    OrvaneProcessor processor;
    scatterParameters (processor, 31);
    const auto before = normalisedValues (processor);
    const auto randomised = randomisedIds();
    ASSERT_EQ (randomised.size(), 72u);

    pressRandomise (processor);
    const auto after = normalisedValues (processor);
    int untouched = 0;

    for (const auto& [id, value] : before)
    {
        if (randomised.count (id) == 0)
        {
            EXPECT_EQ (after.at (id), value) << id;
            ++untouched;
        }
    }

    EXPECT_EQ (untouched, paramIds::numParameters - 72);

    // Among them, by name: output gain, the filter, the LFOs, the routes, the step count and the macros.
    for (const auto* id : { "outputGain", "filterLowCut", "filterHighCut", "filterEnable", "freezeEnable", "looperEnable",
                            "lfo1Rate", "lfo2Shape", "modSrc1", "modDst4", "modAmt2", "seqSteps", "macro3" })
        EXPECT_EQ (randomised.count (id), 0u) << id;
}

TEST (Randomise, TwoCallsDrawDifferentValues)
{
    OrvaneProcessor processor;
    processor.randomiseParameters();
    const auto first = normalisedValues (processor);
    processor.randomiseParameters();
    const auto second = normalisedValues (processor);

    int differing = 0;

    for (const auto& row : rangedLimits)
        differing += first.at (row.id) != second.at (row.id) ? 1 : 0;

    EXPECT_GT (differing, 15);
}

TEST (Randomise, OneUndoRestoresEverythingAndRedoReappliesIt)
{
    OrvaneProcessor processor;

    // An earlier edit in its own transaction.
    processor.undoManager.beginNewTransaction ("Edit");
    editParameter (processor.apvts, paramIds::outputGain, -7.0f);
    const auto beforeRandomise = normalisedValues (processor);

    pressRandomise (processor);
    const auto randomised = normalisedValues (processor);
    // Any one parameter may draw the value it had (the shift lands on whole semitones, 0 among
    // them); the randomisation as a whole changes the set.
    ASSERT_NE (randomised, beforeRandomise);

    processor.undo();
    expectSame (normalisedValues (processor), beforeRandomise);

    // A second undo goes to the transaction before it.
    processor.undo();
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::outputGain), 0.0f);

    processor.redo();
    expectSame (normalisedValues (processor), beforeRandomise);

    processor.redo();
    expectSame (normalisedValues (processor), randomised);

    // Nothing more to redo: nothing changes.
    processor.redo();
    expectSame (normalisedValues (processor), randomised);
}

TEST (Randomise, UndoTakesBackAnEditMadeJustBefore)
{
    // An edit made just before undo belongs to the transaction open at the time, whenever
    // the tree picks its value up: undo must take it back, not an older one.
    OrvaneProcessor processor;
    processor.undoManager.beginNewTransaction ("First");
    editParameter (processor.apvts, paramIds::tiltAmount, 0.5f);

    processor.undoManager.beginNewTransaction ("Second");
    editParameter (processor.apvts, paramIds::tiltAmount, -0.25f);

    processor.undo();
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::tiltAmount), 0.5f);

    processor.redo();
    EXPECT_FLOAT_EQ (plainValue (processor, paramIds::tiltAmount), -0.25f);
}
