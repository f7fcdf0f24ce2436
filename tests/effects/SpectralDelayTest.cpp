/*
 * Checks the spectral delay mostly by sending one click through a whole processor and finding
 * where it comes back. A click leaves after one frame of latency plus a whole number of hops, so
 * its position gives the delay in frames and its height gives the mix or the feedback. The last
 * tests that drive the effect directly pass flat or silent magnitude frames to process(), which
 * exposes the gliding delay and the contents of the rings frame by frame. Rings keep sound between
 * calls, so each render starts from a new fixture and clearing is tested by demanding exact
 * silence.
 */
#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "effects/SpectralDelay.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int clickPosition = 3000;
constexpr float clickLevel = 0.5f;

/** A processor at the given frame size with only the delay switched on, every bin
    delayed alike (curve 0) and no feedback. */
ProcessorFixture makeDelayFixture (int fftSize, int numChannels = 1)
{
    ProcessorFixture fixture (sampleRate, 512, numChannels);
    // The frame size is set ahead of prepare(), so the processor is prepared at the size under
    // test and no switch happens during the run.
    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.prepare();
    fixture.set (paramIds::delayEnable, 1.0f);
    fixture.set (paramIds::delayCurve, 0.0f);
    fixture.set (paramIds::delayFeedback, 0.0f);
    return fixture;
}

/** Index of the largest magnitude of channel 0 within [start, start + length). */
int loudestIndex (const Buffer& buffer, int start, int length)
{
    // Ties keep the earliest sample. The search stops at the end of the buffer, and an empty range
    // returns start unchanged.
    int best = start;

    for (int sample = start; sample < start + length && sample < buffer.getNumSamples(); ++sample)
        if (std::abs (buffer.getSample (0, sample)) > std::abs (buffer.getSample (0, best)))
            best = sample;

    return best;
}

/** Where a click at clickPosition comes back after whole hops of delay. */
int echoPosition (int fftSize, int delayFrames)
{
    // A 2048 frame with 51 frames of delay gives 3000 + 2048 + 51 x 512 = 31160.
    return clickPosition + fftSize + delayFrames * (fftSize / 4);
}

/** A host that reports a fixed tempo. */
struct FixedTempoPlayHead : public juce::AudioPlayHead
{
    explicit FixedTempoPlayHead (double tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only the tempo is filled in; the other position fields stay unset.
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

    double bpm;
};
} // namespace

TEST (SpectralDelay, ClickReturnsAfterLatencyPlusWholeHops)
{
    struct Case
    {
        int fftSize;
        float time;
        int frames;
    };

    // 0.2 x 255 = 51 frames; 0.5 x 255 = 127.5 rounds to 128; time 0 gives the one-frame minimum.
    const Case cases[] { { 1024, 0.2f, 51 }, { 2048, 0.2f, 51 }, { 4096, 0.2f, 51 },
                         { 2048, 0.5f, 128 }, { 1024, 1.0f, 255 }, { 2048, 0.0f, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "frame " << c.fftSize << ", time " << c.time);
        auto fixture = makeDelayFixture (c.fftSize);
        fixture.set (paramIds::delayTime, c.time);

        const auto expected = echoPosition (c.fftSize, c.frames);
        // One more frame of input after the echo keeps the whole echo inside the output.
        const auto output = fixture.run (makeImpulse (expected + c.fftSize, 1, clickPosition, clickLevel));

        ASSERT_TRUE (allFinite (output));
        EXPECT_EQ (loudestIndex (output, 0, output.getNumSamples()), expected);
        EXPECT_NEAR (std::abs (output.getSample (0, expected)), clickLevel, 0.01f);

        // Nothing of the click leaves early: only the undelayed DC bin's faint smear.
        EXPECT_LT (peak (output, 0, 0, expected - c.fftSize), 0.01f * clickLevel);
    }
}

TEST (SpectralDelay, ShortestSettingGivesOneFrame)
{
    struct Case
    {
        const char* name;
        float time;
        float curve;
    };

    // Both round every bin's delay below one frame: the low bins of a steep curve too.
    const Case cases[] { { "time 0", 0.0f, 0.0f }, { "steep curve, short time", 0.002f, 1.0f } };
    // With this size a single frame of delay is 512 samples, so the click is expected at 5560.
    constexpr int fftSize = 2048;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeDelayFixture (fftSize);
        fixture.set (paramIds::delayTime, c.time);
        fixture.set (paramIds::delayCurve, c.curve);

        const auto expected = echoPosition (fftSize, 1);
        // The run lasts past 260 hops so that the echo position for 256 hops, sample 136120, lies
        // inside the output and can be checked for silence.
        const auto output = fixture.run (makeImpulse (echoPosition (fftSize, 260) + fftSize, 1, clickPosition, clickLevel));

        EXPECT_EQ (loudestIndex (output, 0, output.getNumSamples()), expected);
        EXPECT_NEAR (std::abs (output.getSample (0, expected)), clickLevel, 0.01f);

        // The longest delay (the oldest slot of the ring) must stay silent.
        EXPECT_LT (peak (output, 0, expected + fftSize, -1), 1.0e-4f);
        EXPECT_LT (std::abs (output.getSample (0, echoPosition (fftSize, 256))), 1.0e-6f);
    }
}

TEST (SpectralDelay, TempoSyncLandsOnTheNoteValue)
{
    struct Case
    {
        const char* name;
        int fftSize;
        int division;
        double hostBpm;   // 0: no play head, the default 120 bpm
        double noteSeconds;
        bool capped;
    };

    const Case cases[] {
        { "1/4 at 120", 2048, 2, 0.0, 0.5, false },
        { "1/8 at 120", 2048, 3, 0.0, 0.25, false },
        { "1/8T at 120", 1024, 7, 0.0, 1.0 / 6.0, false },
        { "1/4D at 120", 4096, 8, 0.0, 0.75, false },
        { "1/4 at 90 from the host", 2048, 2, 90.0, 2.0 / 3.0, false },
        { "1/1 at 120 is capped at 255 frames", 1024, 0, 0.0, 2.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeDelayFixture (c.fftSize);
        // The processor is given a plain pointer to this local object, which is destroyed before
        // the fixture. It is therefore detached again once the run is over.
        FixedTempoPlayHead playHead (c.hostBpm);

        if (c.hostBpm > 0.0)
            fixture.processor->setPlayHead (&playHead);

        fixture.set (paramIds::delaySync, 1.0f);
        fixture.set (paramIds::delaySyncDiv, static_cast<float> (c.division));
        // Time 0 alone would give a single frame of delay, so an echo at the note's position can
        // only come from the division.
        fixture.set (paramIds::delayTime, 0.0f);

        const auto hop = c.fftSize / 4;
        const auto noteHops = c.noteSeconds * sampleRate / hop;
        // A quarter at 120 bpm is 24000 samples, or 46.875 hops of 512, and rounds to 47. The
        // whole note at a 1024 frame would need 375 hops and stops at 255.
        const auto frames = c.capped ? 255 : static_cast<int> (noteHops + 0.5);
        const auto expected = echoPosition (c.fftSize, frames);
        const auto output = fixture.run (makeImpulse (expected + c.fftSize, 1, clickPosition, clickLevel));
        fixture.processor->setPlayHead (nullptr);

        EXPECT_EQ (loudestIndex (output, 0, output.getNumSamples()), expected);
        EXPECT_NEAR (std::abs (output.getSample (0, expected)), clickLevel, 0.01f);

        // The capped case has to ask for more than 255 frames, or it would not reach the cap. The
        // others may miss the note by half a hop at most; the quarter at 90 bpm is 62.5 hops and
        // misses by exactly that, hence the inclusive bound.
        if (c.capped)
            EXPECT_GT (noteHops, 255.0);
        else
            EXPECT_LE (std::abs (expected - clickPosition - c.fftSize - c.noteSeconds * sampleRate), hop / 2.0);
    }
}

TEST (SpectralDelay, FeedbackRepeatsDecay)
{
    constexpr int fftSize = 2048;
    constexpr int hop = fftSize / 4;
    constexpr int frames = 10;   // 0.04 x 255 = 10.2
    constexpr int numRepeats = 5;

    auto fixture = makeDelayFixture (fftSize);
    fixture.set (paramIds::delayTime, 0.04f);
    fixture.set (paramIds::delayFeedback, 0.5f);
    const auto output = fixture.run (makeImpulse (echoPosition (fftSize, frames * numRepeats) + fftSize, 1, clickPosition, clickLevel));

    float previous = clickLevel;

    for (int repeat = 1; repeat <= numRepeats; ++repeat)
    {
        SCOPED_TRACE (testing::Message() << "repeat " << repeat);
        const auto expected = echoPosition (fftSize, frames * repeat);
        // The search covers half a hop to either side, so a repeat that drifts a little shows up
        // as a wrong position and not as a low level.
        const auto found = loudestIndex (output, expected - hop / 2, hop);
        const auto level = std::abs (output.getSample (0, found));

        EXPECT_EQ (found, expected);

        // Feedback 0.5 less up to 15 % in the high bins: each repeat between 0.42 and 0.5 of the one before.
        if (repeat == 1)
        {
            // The first echo has not been through the feedback yet and returns at the full click
            // level.
            EXPECT_NEAR (level, clickLevel, 0.01f);
        }
        else
        {
            EXPECT_GT (level / previous, 0.42f);
            EXPECT_LT (level / previous, 0.5f);
        }

        // Each repeat is judged against the measured one before it, so small deviations do not add
        // up over the five repeats.
        previous = level;
    }
}

TEST (SpectralDelay, MixBlendsTheClickAndItsEcho)
{
    constexpr int fftSize = 2048;
    constexpr int frames = 51;

    auto fixture = makeDelayFixture (fftSize);
    fixture.set (paramIds::delayTime, 0.2f);
    // A mix of 0.25 leaves 0.75 x 0.5 = 0.375 in the direct click and 0.125 in the echo.
    fixture.set (paramIds::delayMix, 0.25f);
    const auto output = fixture.run (makeImpulse (echoPosition (fftSize, frames) + fftSize, 1, clickPosition, clickLevel));

    const auto direct = clickPosition + fftSize;
    const auto echo = echoPosition (fftSize, frames);
    // The direct click is the louder of the two, so the echo is searched for separately, in a
    // range that starts one frame before it. The dry part carries the same latency as the echo and
    // appears at 5048.
    EXPECT_EQ (loudestIndex (output, 0, echo - fftSize), direct);
    EXPECT_NEAR (std::abs (output.getSample (0, direct)), 0.75f * clickLevel, 0.01f);
    EXPECT_EQ (loudestIndex (output, echo - fftSize, 2 * fftSize), echo);
    EXPECT_NEAR (std::abs (output.getSample (0, echo)), 0.25f * clickLevel, 0.01f);
}

TEST (SpectralDelay, DelayChangesGlideAtMostTwoFramesPerFrame)
{
    constexpr int numBins = 1025;
    SpectralDelay delay;
    delay.time = 0.0f;
    delay.prepare (sampleRate, 2048, 1);

    std::vector<float> magnitudes ((size_t) numBins, 0.0f);
    std::vector<float> phases ((size_t) numBins, 0.0f);
    delay.process (magnitudes.data(), phases.data(), numBins, 0);
    // This field holds the target of 0 itself; the one-frame minimum seen in the click tests does
    // not show here.
    EXPECT_EQ (delay.channels[0].smoothedDelay, 0.0f);   // the first frame jumps to its target

    delay.time = 1.0f;
    auto previous = 0.0f;
    int frame = 0;

    // The exact comparison works because the glide snaps to its target at the end. The limit of
    // 400 ends the loop if it never gets there.
    for (; frame < 400 && delay.channels[0].smoothedDelay != 255.0f; ++frame)
    {
        delay.process (magnitudes.data(), phases.data(), numBins, 0);
        const auto step = delay.channels[0].smoothedDelay - previous;
        ASSERT_GT (step, 0.0f) << "frame " << frame;
        // The small allowance covers float rounding, since the step is a difference of two values
        // as large as 255.
        ASSERT_LE (step, 2.0f + 1.0e-4f) << "frame " << frame;
        ASSERT_LE (delay.channels[0].smoothedDelay, 255.0f);
        previous = delay.channels[0].smoothedDelay;
    }

    // 2 frames per frame while far off, then a fifth of the distance per frame until it snaps.
    EXPECT_EQ (delay.channels[0].smoothedDelay, 255.0f);
    // At 2 frames per frame throughout, 255 would take 127.5 steps. The slower approach near the
    // end adds some, so the count must lie above 127 but below 170.
    EXPECT_GT (frame, 255 / 2);
    EXPECT_LT (frame, 170);
}

TEST (SpectralDelay, SwitchingOnClearsOldEchoes)
{
    constexpr int fftSize = 2048;
    constexpr int blockSize = 512;
    constexpr int frames = 102;                 // 0.4 x 255
    // This must be a multiple of the block size (50 x 512), because the callback compares it with
    // block starts; otherwise the toggle would never happen.
    constexpr int switchOffSample = 25600;      // a block start between the click and its first echo

    const auto render = [&] (bool toggle)
    {
        auto fixture = makeDelayFixture (fftSize, 2);
        fixture.set (paramIds::delayTime, 0.4f);
        fixture.set (paramIds::delayFeedback, 0.9f);
        const auto input = makeImpulse (echoPosition (fftSize, 3 * frames), 2, clickPosition, clickLevel);

        return fixture.run (input, blockSize, [&] (int start)
        {
            if (toggle && start == switchOffSample)
                fixture.set (paramIds::delayEnable, 0.0f);

            // The effect is off for a single block, so switching it back on has to do the
            // clearing, as the click's first echo is still far ahead.
            if (toggle && start == switchOffSample + blockSize)
                fixture.set (paramIds::delayEnable, 1.0f);
        });
    };

    const auto held = render (false);
    const auto toggled = render (true);
    const auto firstEcho = echoPosition (fftSize, frames);
    // The first echo is due at 57272, long after the toggled run is expected to be silent from
    // 28160 on. This order makes that silence meaningful.
    ASSERT_GT (firstEcho, switchOffSample + blockSize + fftSize);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (testing::Message() << "channel " << channel);
        // The untouched run is the control: it proves that both echoes would have been heard. The
        // second is 0.9 x 0.5 = 0.45, less the loss in the high bins, so 0.3 is a loose lower
        // bound.
        EXPECT_NEAR (peak (held, channel, firstEcho - 1, 3), clickLevel, 0.01f);
        EXPECT_GT (peak (held, channel, echoPosition (fftSize, 2 * frames) - 1, 3), 0.3f);
        EXPECT_EQ (peak (toggled, channel, switchOffSample + blockSize + fftSize, -1), 0.0f);
    }
}

TEST (SpectralDelay, PrepareAndClearingForgetOldEchoesOnly)
{
    constexpr int numBins = 1025;
    SpectralDelay delay;
    delay.time = 0.02f;   // 5 frames
    delay.curve = 0.0f;
    delay.feedback = 0.9f;
    delay.prepare (sampleRate, 2048, 2);

    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins);
    const auto runFrame = [&] (float level, int channel)
    {
        // process() replaces both arrays with its output, so they are filled anew for each frame.
        std::fill (magnitudes.begin(), magnitudes.end(), level);
        std::fill (phases.begin(), phases.end(), 0.5f);
        delay.process (magnitudes.data(), phases.data(), numBins, channel);
        // Bin 0 is left out because it is not delayed and would show the input at once.
        return *std::max_element (magnitudes.begin() + 1, magnitudes.end());
    };

    // Every slot of every ring holds sound.
    for (int frame = 0; frame < SpectralDelay::ringFrames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            runFrame (1.0f, channel);

    // A frame-size switch re-prepares the effect: nothing written before it may return,
    // neither at the old delay nor a whole ring later.
    delay.prepare (sampleRate, 2048, 2);

    // 600 frames go more than twice past the longest delay of 255, and the comparison is exact
    // because feedback could keep even a faint remainder alive.
    for (int frame = 0; frame < 600; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (runFrame (0.0f, channel), 0.0f) << "frame " << frame << ", channel " << channel;

    // What comes after the clear echoes on time, from its very first frame.
    delay.clearRings();

    for (int frame = 0; frame <= 10; ++frame)
    {
        SCOPED_TRACE (testing::Message() << "frame " << frame);
        // Only frame 0 carries sound. With 5 frames of delay it returns at frame 5 in full and at
        // frame 10 times the feedback of 0.9; taking the loudest bin avoids the greater loss in
        // the high bins.
        const auto loudest = runFrame (frame == 0 ? 1.0f : 0.0f, 0);

        if (frame == 5)
            EXPECT_FLOAT_EQ (loudest, 1.0f);
        else if (frame == 10)
            EXPECT_NEAR (loudest, 0.9f, 0.01f);
        else
            EXPECT_EQ (loudest, 0.0f);
    }
}

