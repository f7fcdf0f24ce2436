/*
 * Tests a modulation LFO by setting its public fields directly and reading back its phase,
 * increment and values. updateIncrement turns the rate or tempo fields into increment and
 * beatsPerCycle, so it has to run after those fields are set and before tick or lockToSongPosition
 * relies on them. tick returns the value for the block and moves the phase on by the block's
 * length.
 */
#include "engine/ModLfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** An LFO whose next tick evaluates at phase p (no offset, no advance). */
float valueAt (int shape, float p, bool unipolar = false)
{
    ModLfo lfo;
    lfo.shape = shape;
    lfo.phase = p;
    lfo.unipolar = unipolar;
    lfo.increment = 0.0f;
    return lfo.tick (1);
}
} // namespace

TEST (ModLfo, ShapesEvaluateAtTheBlockStartPhase)
{
    struct Case
    {
        const char* name;
        int shape;
        float phase;
        bool unipolar;
        float expected;
    };

    // Unipolar output is (v + 1) / 2, so the sine's -1 at phase 0.75 becomes 0 while its peak
    // stays 1. The saw is 2 * 0.75 - 1 = 0.5 and the decay at half a cycle is about -0.836. A
    // shape number with no match gives 0.
    const Case cases[] {
        { "sine quarter", ModLfo::sine, 0.25f, false, 1.0f },
        { "sine quarter unipolar", ModLfo::sine, 0.25f, true, 1.0f },
        { "sine three quarters unipolar", ModLfo::sine, 0.75f, true, 0.0f },
        { "triangle start", ModLfo::triangle, 0.0f, false, 1.0f },
        { "triangle middle", ModLfo::triangle, 0.5f, false, -1.0f },
        { "saw", ModLfo::saw, 0.75f, false, 0.5f },
        { "square before half", ModLfo::square, 0.49f, false, 1.0f },
        { "square exactly half", ModLfo::square, 0.5f, false, -1.0f },
        { "ramp down", ModLfo::rampDown, 0.25f, false, 0.5f },
        { "exponential decay start", ModLfo::expDecay, 0.0f, false, 1.0f },
        { "exponential decay half", ModLfo::expDecay, 0.5f, false, 2.0f * std::exp (-2.5f) - 1.0f },
        { "unknown shape", 42, 0.3f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (valueAt (c.shape, c.phase, c.unipolar), c.expected, 1.0e-5f);
    }
}

TEST (ModLfo, IncrementFollowsRateOrTempo)
{
    struct Case
    {
        const char* name;
        bool sync;
        double bpm;
        int division;
        float rateHz;
        float expectedIncrement;
        float expectedBeats;
    };

    // At 120 bpm a beat lasts 0.5 s, so division 4 (one beat) takes 24000 samples per cycle and
    // division 2 (four beats) takes 96000. A tempo that cannot be used falls back to rateHz and
    // reports 0 beats.
    const Case cases[] {
        { "free 2 Hz", false, 120.0, 4, 2.0f, 2.0f / 48000.0f, 0.0f },
        { "quarter at 120 bpm", true, 120.0, 4, 1.0f, 1.0f / (0.5f * 48000.0f), 1.0f },
        { "one bar at 120 bpm", true, 120.0, 2, 1.0f, 1.0f / (2.0f * 48000.0f), 4.0f },
        { "tempo 0 runs free", true, 0.0, 4, 3.0f, 3.0f / 48000.0f, 0.0f },
        { "NaN tempo runs free", true, std::numeric_limits<double>::quiet_NaN(), 4, 3.0f, 3.0f / 48000.0f, 0.0f },
        { "division outside the table is one beat", true, 60.0, 99, 1.0f, 1.0f / 48000.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModLfo lfo;
        lfo.sampleRate = 48000.0;
        lfo.syncEnabled = c.sync;
        lfo.bpm = c.bpm;
        lfo.divisionIndex = c.division;
        lfo.rateHz = c.rateHz;
        lfo.updateIncrement();
        // The tolerance scales with the expected value because the increments are themselves only
        // about 1e-5 to 6e-5; a fixed 1e-5 would hide large errors.
        EXPECT_NEAR (lfo.increment, c.expectedIncrement, c.expectedIncrement * 1.0e-5f);
        EXPECT_EQ (lfo.beatsPerCycle, c.expectedBeats);
    }
}

TEST (ModLfo, SongLockSetsThePhaseFromTheSongPosition)
{
    ModLfo lfo;
    lfo.sampleRate = 48000.0;
    lfo.syncEnabled = true;
    lfo.songLock = true;
    lfo.divisionIndex = 2; // one bar
    lfo.updateIncrement();
    // 10.5 beats over 4 beats per cycle is 2.625 cycles, and the fraction becomes the phase.
    lfo.lockToSongPosition (10.5);
    EXPECT_FLOAT_EQ (lfo.phase, 0.625f);

    // Without a usable sync there is nothing to lock to.
    ModLfo unsynced;
    unsynced.sampleRate = 48000.0;
    unsynced.songLock = true;
    unsynced.bpm = 0.0;
    unsynced.syncEnabled = true;
    unsynced.updateIncrement();
    unsynced.phase = 0.1f;
    unsynced.lockToSongPosition (10.5);
    EXPECT_FLOAT_EQ (unsynced.phase, 0.1f);
}

TEST (ModLfo, RandomShapesAreDeterministicAndChangeOncePerCycle)
{
    ModLfo a, b;

    for (auto* lfo : { &a, &b })
    {
        lfo->sampleRate = 48000.0;
        lfo->shape = ModLfo::sampleAndHold;
        lfo->rateHz = 10.0f;
        lfo->updateIncrement();
    }

    int changes = 0;
    // Reads the starting value without advancing. Only a gets this extra call, so a tick of 0
    // samples must not disturb the random sequence, or a and b would part below.
    float previous = a.tick (0);

    // Each block covers 480 * 10 / 48000 = 0.1 of a cycle, so the value should hold for about ten
    // blocks at a time.
    for (int block = 0; block < 1000; ++block)
    {
        const auto valueA = a.tick (480);
        const auto valueB = b.tick (480);
        ASSERT_EQ (valueA, valueB);
        ASSERT_GE (valueA, -1.0f);
        ASSERT_LE (valueA, 1.0f);
        changes += valueA != previous ? 1 : 0;
        previous = valueA;
    }

    // 10 s at 10 Hz: one new value per cycle.
    EXPECT_NEAR (changes, 100, 1);
}

TEST (ModLfo, HugeBlocksKeepThePhaseInRange)
{
    ModLfo lfo;
    lfo.sampleRate = 48000.0;
    lfo.rateHz = 20.0f;
    lfo.shape = ModLfo::drift;
    lfo.updateIncrement();

    for (int block = 0; block < 10; ++block)
    {
        // 2^24 samples at 20 Hz are about 6990.5 cycles in a single tick, so wrapping has to
        // remove all whole cycles, not just one.
        const auto value = lfo.tick (1 << 24);
        EXPECT_TRUE (std::isfinite (value));
        EXPECT_GE (lfo.phase, 0.0f);
        EXPECT_LT (lfo.phase, 1.0f);
    }
}
