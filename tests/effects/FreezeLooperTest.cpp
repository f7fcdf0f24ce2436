#include "TestSupport.h"
#include "AllocationCounter.h"

#include "effects/EffectHelpers.h"
#include "effects/FreezeLooper.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int smallFftSize = 1024;           // "fftSize" choice 0
constexpr int smallFftChoice = 0;
constexpr int smallHop = smallFftSize / 4;
constexpr int smallBins = smallFftSize / 2 + 1;
constexpr float exactTolerance = 1.0e-6f;

/** Spectra of successive hops of seeded noise: real frames, each one different. */
std::vector<Spectrum> noiseFrames (int numFrames, uint32_t seed)
{
    const auto signal = makeNoise (smallFftSize + numFrames * smallHop, 1, 0.25f, seed);
    std::vector<Spectrum> frames;

    for (int frame = 0; frame < numFrames; ++frame)
        frames.push_back (analyseFrame (signal, 0, frame * smallHop, smallFftSize));

    return frames;
}

/** The looper's output for one frame of the given input on one channel. */
Spectrum processFrame (FreezeLooper& looper, const Spectrum& input, int channel)
{
    auto output = input;
    looper.process (output.magnitudes.data(), output.phases.data(), smallBins, channel);
    return output;
}

void record (FreezeLooper& looper, const std::vector<Spectrum>& frames)
{
    looper.active = false;

    for (const auto& frame : frames)
    {
        processFrame (looper, frame, 0);
        processFrame (looper, frame, 1);
    }
}

float largestMagnitudeError (const Spectrum& actual, const std::vector<float>& expected)
{
    float largest = 0.0f;

    for (int bin = 0; bin < smallBins; ++bin)
        largest = std::max (largest, std::abs (actual.magnitudes[(size_t) bin] - expected[(size_t) bin]));

    return largest;
}

/** Largest angle in radians between actual and expected phases, on the circle. */
float largestPhaseError (const Spectrum& actual, const std::vector<float>& expected)
{
    float largest = 0.0f;

    for (int bin = 0; bin < smallBins; ++bin)
        largest = std::max (largest, std::abs (effectHelpers::wrapPhase (actual.phases[(size_t) bin] - expected[(size_t) bin])));

    return largest;
}

/** Magnitudes and phases of the point `fraction` of the way from frame a to frame b. Phases take
    the shorter arc; a difference of exactly pi (a real bin flipping sign) turns forwards. */
Spectrum interpolated (const Spectrum& a, const Spectrum& b, float fraction)
{
    Spectrum result = a;

    for (size_t bin = 0; bin < a.magnitudes.size(); ++bin)
    {
        auto difference = b.phases[bin] - a.phases[bin];

        if (difference > effectHelpers::pi)
            difference -= effectHelpers::twoPi;
        else if (difference < -effectHelpers::pi)
            difference += effectHelpers::twoPi;

        result.magnitudes[bin] = (1.0f - fraction) * a.magnitudes[bin] + fraction * b.magnitudes[bin];
        result.phases[bin] = a.phases[bin] + fraction * difference;
    }

    return result;
}

bool phasesInRange (const Spectrum& spectrum)
{
    for (const auto phase : spectrum.phases)
        if (! (phase >= -effectHelpers::pi && phase < effectHelpers::pi))
            return false;

    return true;
}
} // namespace

TEST (FreezeLooper, PlaysRecordedFramesInOrderAtEachSpeed)
{
    struct Case
    {
        const char* name;
        float speed;
        std::vector<float> expectedPositions;   // frames from the oldest recorded frame, one per active frame
    };

    // Ten recorded frames: positions wrap modulo 10.
    const Case cases[] {
        { "speed 1 plays 1..10 then 1 again", 1.0f, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0 } },
        { "speed -1 goes to the newest frame second", -1.0f, { 0, 9, 8, 7 } },
        { "speed 0.5 passes through midpoints", 0.5f, { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f } },
        { "speed 2 skips every other frame", 2.0f, { 0, 2, 4, 6, 8, 0 } },
        { "speed -0.5 interpolates between newest and oldest", -0.5f, { 0.0f, 9.5f, 9.0f } },
    };

    const auto frames = noiseFrames (10, 11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FreezeLooper looper;
        looper.prepare (sampleRate, smallFftSize, 2);
        record (looper, frames);

        looper.active = true;
        looper.speed = c.speed;

        for (size_t step = 0; step < c.expectedPositions.size(); ++step)
        {
            SCOPED_TRACE ("active frame " + std::to_string (step));
            const auto position = c.expectedPositions[step];
            const auto whole = static_cast<int> (position);
            const auto expected = interpolated (frames[(size_t) whole], frames[(size_t) ((whole + 1) % 10)], position - static_cast<float> (whole));

            // The live input must not matter while playing.
            const auto output = processFrame (looper, frames[3], 0);

            EXPECT_LT (largestMagnitudeError (output, expected.magnitudes), exactTolerance);
            EXPECT_LT (largestPhaseError (output, expected.phases), 1.0e-5f);
            EXPECT_TRUE (phasesInRange (output));
        }
    }
}

TEST (FreezeLooper, InterpolatesPhaseAlongTheShorterArcAndWrapsTheResult)
{
    struct Case
    {
        const char* name;
        float phaseA;
        float phaseB;
        float expectedMidpoint;   // radians, within [-pi, pi)
    };

    const Case cases[] {
        { "difference 3.5 rad is taken as 3.5 - 2 pi", -1.75f, 1.75f, -1.75f + 0.5f * (3.5f - effectHelpers::twoPi) },
        { "midpoint across pi wraps to just above -pi", 3.0f, -3.0f, 3.0f + 0.5f * (effectHelpers::twoPi - 6.0f) - effectHelpers::twoPi },
        { "small step stays between", 0.25f, 0.75f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Spectrum first { std::vector<float> (smallBins, 1.0f), std::vector<float> (smallBins, c.phaseA) };
        Spectrum second { std::vector<float> (smallBins, 3.0f), std::vector<float> (smallBins, c.phaseB) };

        FreezeLooper looper;
        looper.prepare (sampleRate, smallFftSize, 2);
        record (looper, { first, second });
        looper.active = true;
        looper.speed = 0.5f;

        processFrame (looper, first, 0);
        const auto midpoint = processFrame (looper, first, 0);

        EXPECT_NEAR (midpoint.magnitudes[7], 2.0f, exactTolerance);
        EXPECT_NEAR (midpoint.phases[7], c.expectedMidpoint, 1.0e-5f);
        EXPECT_TRUE (phasesInRange (midpoint));
    }
}

TEST (FreezeLooper, HoldsTheInterpolatedFrameWhileSpeedIsNearZero)
{
    const auto frames = noiseFrames (10, 12);
    FreezeLooper looper;
    looper.prepare (sampleRate, smallFftSize, 2);
    record (looper, frames);

    looper.active = true;
    looper.speed = 0.5f;

    for (int frame = 0; frame < 3; ++frame)
        processFrame (looper, frames[0], 0);   // positions 0, 0.5, 1; the next is 1.5

    const auto held = interpolated (frames[1], frames[2], 0.5f);

    for (const auto nearZero : { 0.0f, 0.0009f, -0.0009f })
    {
        looper.speed = nearZero;

        for (int frame = 0; frame < 5; ++frame)
        {
            const auto output = processFrame (looper, frames[7], 0);
            EXPECT_LT (largestMagnitudeError (output, held.magnitudes), exactTolerance);
            EXPECT_LT (largestPhaseError (output, held.phases), 1.0e-5f);
            EXPECT_TRUE (phasesInRange (output));
        }
    }

    // Playback carries on from the held position.
    looper.speed = 1.0f;
    processFrame (looper, frames[0], 0);
    const auto next = processFrame (looper, frames[0], 0);
    const auto expected = interpolated (frames[2], frames[3], 0.5f);
    EXPECT_LT (largestMagnitudeError (next, expected.magnitudes), exactTolerance);
}

TEST (FreezeLooper, OnlyChannelZeroRestartsPlaybackForBothChannels)
{
    const auto frames = noiseFrames (10, 13);
    FreezeLooper looper;
    looper.prepare (sampleRate, smallFftSize, 2);
    record (looper, frames);
    looper.active = true;
    looper.speed = 1.0f;

    // Two hops of playback, channel 0 then channel 1 each hop, as the frame engine runs them.
    for (int hop = 0; hop < 2; ++hop)
    {
        processFrame (looper, frames[0], 0);
        const auto right = processFrame (looper, frames[0], 1);
        EXPECT_LT (largestMagnitudeError (right, frames[(size_t) hop].magnitudes), exactTolerance);
    }

    // Channel 1 alone keeps going where it was; it never restarts by itself.
    const auto right = processFrame (looper, frames[0], 1);
    EXPECT_LT (largestMagnitudeError (right, frames[2].magnitudes), exactTolerance);
}

TEST (FreezeLooper, PrepareEmptiesTheRingSoActivationPassesFramesThrough)
{
    const auto frames = noiseFrames (4, 14);
    FreezeLooper looper;
    looper.prepare (sampleRate, smallFftSize, 2);
    record (looper, frames);

    // A frame-size switch re-prepares: the old material must not play.
    looper.prepare (sampleRate, smallFftSize, 2);
    looper.active = true;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto output = processFrame (looper, frames[2], channel);
        EXPECT_EQ (output.magnitudes, frames[2].magnitudes);
        EXPECT_EQ (output.phases, frames[2].phases);
    }
}

TEST (FreezeLooper, ProcessAndPrepareDoNotAllocate)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are compiled out in this build";

    const auto frames = noiseFrames (4, 15);
    FreezeLooper looper;
    looper.prepare (sampleRate, 4096, 2);
    auto work = frames[0];
    size_t allocations = 0;

    {
        ScopedAllocationCount counter;

        for (int frame = 0; frame < 300; ++frame)
        {
            looper.active = frame >= 260;
            looper.speed = frame < 280 ? 0.5f : 0.0f;
            work = frames[(size_t) (frame % 4)];
            looper.process (work.magnitudes.data(), work.phases.data(), smallBins, frame & 1);
        }

        looper.prepare (sampleRate, smallFftSize, 2);
        looper.process (work.magnitudes.data(), work.phases.data(), smallBins, 0);
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
}

//==============================================================================
// Through the processor: 1024-sample frames at 48 kHz, one hop per block, so the
// looper switches exactly at a frame.

namespace
{
constexpr int recordHops = 264;                               // more than the ring holds
constexpr int settleSamples = smallFftSize;                   // until every overlapping frame is a played one
constexpr int activationSample = recordHops * smallHop;

struct LooperRun
{
    Buffer input;
    Buffer output;
};

LooperRun runLooper (float speed, int playedHops)
{
    ProcessorFixture fixture (sampleRate, smallHop);
    fixture.set (paramIds::fftSize, static_cast<float> (smallFftChoice));
    fixture.set (paramIds::looperSpeed, speed);
    fixture.prepare();

    LooperRun run;
    run.input = makeNoise ((recordHops + playedHops) * smallHop, 2, 0.25f, 21);
    run.output = fixture.run (run.input, smallHop, [&] (int start)
    {
        fixture.set (paramIds::looperActive, start >= activationSample ? 1.0f : 0.0f);
    });

    return run;
}

/** Level in dB of the output against itself `periodHops` later, over `lengthHops` after settling. */
float periodicNullDb (const Buffer& output, int channel, int periodHops, int lengthHops)
{
    const auto start = activationSample + settleSamples;
    const auto length = lengthHops * smallHop;
    const auto later = slice (output, channel, start + periodHops * smallHop, length);
    const auto now = slice (output, channel, start, length);
    return nullDepthDb (later, now, 0);
}
} // namespace

TEST (FreezeLooper, FirstCycleAtSpeedOneReproducesTheRecordedInput)
{
    const auto run = runLooper (1.0f, FreezeLooper::ringFrames + 8);

    // Played frame j is recorded frame j of the ring, which came 256 hops earlier;
    // the frame engine adds one frame of latency.
    const auto start = activationSample + settleSamples;
    const auto length = (FreezeLooper::ringFrames - 4) * smallHop;
    const auto lag = FreezeLooper::ringFrames * smallHop + smallFftSize;

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto played = slice (run.output, channel, start, length);
        const auto recorded = slice (run.input, channel, start - lag, length);

        EXPECT_LT (nullDepthDb (played, recorded, 0), -80.0f);
        EXPECT_TRUE (allFinite (run.output));
    }
}

TEST (FreezeLooper, PlaybackRepeatsWithThePeriodOfItsSpeed)
{
    struct Case
    {
        const char* name;
        float speed;
        int periodHops;
    };

    const Case cases[] {
        { "speed 1", 1.0f, 256 },
        { "speed 2", 2.0f, 128 },
        { "speed -1", -1.0f, 256 },
        { "speed 0.5", 0.5f, 512 },
    };

    constexpr int comparedHops = 48;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runLooper (c.speed, c.periodHops + comparedHops + settleSamples / smallHop + 1);

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE ("channel " + std::to_string (channel));
            EXPECT_LT (periodicNullDb (run.output, channel, c.periodHops, comparedHops), -100.0f);

            // Half the period is not a period: the loop really is this long.
            EXPECT_GT (periodicNullDb (run.output, channel, c.periodHops / 2, comparedHops), -6.0f);
        }
    }
}

TEST (FreezeLooper, ActivatingWithNothingRecordedPassesAudioUnchanged)
{
    ProcessorFixture fixture (sampleRate, 480);
    fixture.set (paramIds::looperActive, 1.0f);
    fixture.prepare();

    const auto input = makeNoise (24000, 2, 0.25f, 22);
    const auto output = fixture.run (input);
    const auto latency = fixture.processor->getLatencySamples();
    const auto start = latency;   // the first input sample whose frames all reached the output
    const auto length = input.getNumSamples() - latency - start;
    const auto expected = delayed (input, latency);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        EXPECT_LT (nullDepthDb (output, expected, channel, start + latency, length), -100.0f);
    }
}
