/*
 * Checks a step sequencer's timing without audio: updateStepLength turns tempo, division and step
 * count into a phase increment per sample, then advance or lockToSongPosition moves the phase,
 * which covers the whole pattern from 0 up to 1.
 */
#include "engine/StepSequencer.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (StepSequencer, FourSixteenthsAtOneTwentyLastHalfASecond)
{
    StepSequencer sequencer;
    sequencer.sampleRate = 48000.0;
    sequencer.bpm = 120.0;
    sequencer.numSteps = 4;
    sequencer.divisionIndex = 6; // 1/16
    sequencer.steps = { 0.0f, 0.25f, 0.5f, 1.0f };
    sequencer.updateStepLength();

    // 4 x 0.25 beats at 120 bpm = 0.5 s per pattern: 6000 samples a step.
    EXPECT_NEAR (sequencer.increment, 1.0f / 24000.0f, 1.0e-10f);

    struct Case
    {
        int samplesSoFar;
        int expectedStep;
        float expectedOutput;
    };

    // Positions sit 100 samples past a step boundary, so rounding in the float phase cannot tip
    // them into the neighbouring step. A step value v comes out as 2v - 1: 0.25 gives -0.5.
    const Case cases[] { { 100, 0, -1.0f }, { 6100, 1, -0.5f }, { 12100, 2, 0.0f }, { 18100, 3, 1.0f }, { 24100, 0, -1.0f } };
    int elapsed = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samplesSoFar);
        sequencer.advance (c.samplesSoFar - elapsed);
        elapsed = c.samplesSoFar;
        EXPECT_EQ (sequencer.currentStep.load(), c.expectedStep);
        EXPECT_FLOAT_EQ (sequencer.output, c.expectedOutput);
    }
}

TEST (StepSequencer, FollowsTheSongPositionWhilePlaying)
{
    StepSequencer sequencer;
    sequencer.numSteps = 8;
    sequencer.divisionIndex = 4; // one beat a step: 8 beats a pattern
    sequencer.lockToSongPosition (10.0);
    EXPECT_FLOAT_EQ (sequencer.phase, 0.25f);

    // Positions before zero wrap upwards: beat -2 of 8 is beat 6, and 6 / 8 = 0.75.
    sequencer.lockToSongPosition (-2.0);
    EXPECT_FLOAT_EQ (sequencer.phase, 0.75f);
}

TEST (StepSequencer, UnusableTempoKeepsTheSpeedAndNothingHangs)
{
    StepSequencer sequencer;
    sequencer.sampleRate = 48000.0;
    sequencer.bpm = 120.0;
    sequencer.updateStepLength();
    const auto increment = sequencer.increment;

    for (const auto bpm : { 0.0, -60.0, std::nan (""), static_cast<double> (INFINITY) })
    {
        sequencer.bpm = bpm;
        sequencer.updateStepLength();
        EXPECT_EQ (sequencer.increment, increment);
    }

    // A pathological increment and a huge block still end with the phase in range.
    sequencer.increment = 1.0e6f;
    // This spans about 1e15 patterns, where subtracting 1 from a float changes nothing, so a wrap
    // loop doing that would never end.
    sequencer.advance (1 << 30);
    EXPECT_GE (sequencer.phase, 0.0f);
    EXPECT_LT (sequencer.phase, 1.0f);
    EXPECT_GE (sequencer.currentStep.load(), 0);
    EXPECT_LT (sequencer.currentStep.load(), sequencer.numSteps.load());
}
