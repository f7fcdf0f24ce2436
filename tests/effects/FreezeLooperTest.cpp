#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "effects/FreezeLooper.h"
#include "engine/ParameterIds.h"
#include "engine/SpectralChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int smallFftSize = 1024;
constexpr int smallHop = smallFftSize / 4;
constexpr int smallBins = smallFftSize / 2 + 1;
constexpr float exactTolerance = 1.0e-6f;
constexpr float shapeTolerance = 1.0e-5f;   // after taking out a gain: a few float roundings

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

/** largestMagnitudeError after the one gain that best brings `actual` to `expected`: played
    frames carry the level gain that keeps the loop at the recording's level. */
float largestShapeError (const Spectrum& actual, const std::vector<float>& expected)
{
    double cross = 0.0;
    double power = 0.0;

    for (int bin = 0; bin < smallBins; ++bin)
    {
        cross += static_cast<double> (actual.magnitudes[(size_t) bin]) * expected[(size_t) bin];
        power += static_cast<double> (expected[(size_t) bin]) * expected[(size_t) bin];
    }

    const auto gain = static_cast<float> (cross / power);
    EXPECT_NEAR (gainToDb (gain), 0.0, 6.0);
    auto scaled = actual;

    for (auto& magnitude : scaled.magnitudes)
        magnitude /= gain;

    return largestMagnitudeError (scaled, expected);
}

/** Magnitudes of the point `fraction` of the way from frame a to frame b. */
std::vector<float> interpolated (const Spectrum& a, const Spectrum& b, float fraction)
{
    std::vector<float> result (a.magnitudes.size());

    for (size_t bin = 0; bin < a.magnitudes.size(); ++bin)
        result[bin] = (1.0f - fraction) * a.magnitudes[bin] + fraction * b.magnitudes[bin];

    return result;
}

/** Phases within one turn, [-pi, pi], the range the frame engine's analysis gives. */
bool phasesInRange (const Spectrum& spectrum)
{
    for (const auto phase : spectrum.phases)
        if (! (phase >= -effectHelpers::pi && phase <= effectHelpers::pi))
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

            EXPECT_LT (largestShapeError (output, expected), shapeTolerance);
            EXPECT_TRUE (phasesInRange (output));
        }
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
            EXPECT_LT (largestShapeError (output, held), shapeTolerance);
            EXPECT_TRUE (phasesInRange (output));
        }
    }

    // Playback carries on from the held position.
    looper.speed = 1.0f;
    processFrame (looper, frames[0], 0);
    const auto next = processFrame (looper, frames[0], 0);
    EXPECT_LT (largestShapeError (next, interpolated (frames[2], frames[3], 0.5f)), shapeTolerance);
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

//==============================================================================
// Looped sound: the recording is played through the processor at each frame size, one hop
// per block, then looped at a run of speeds.

namespace
{
/** A stretch of playback at one speed. */
struct Segment
{
    float speed;
    int hops;
};

struct LoopedRun
{
    Buffer input;
    Buffer output;
    int fftSize = 0;
    int hop = 0;
    int activationSample = 0;
    std::vector<int> segmentStarts;   // input sample at which each segment's speed is set
};

/** Plays the input made by `makeInput (numSamples)` with the looper recording for recordHops
    hops, then looping at each segment's speed in turn. */
LoopedRun playLoop (int fftSize, int recordHops, const std::vector<Segment>& segments,
                    const std::function<Buffer (int numSamples)>& makeInput)
{
    LoopedRun run;
    run.fftSize = fftSize;
    run.hop = fftSize / 4;
    run.activationSample = recordHops * run.hop;

    auto totalHops = recordHops;

    for (const auto& segment : segments)
    {
        run.segmentStarts.push_back (totalHops * run.hop);
        totalHops += segment.hops;
    }

    ProcessorFixture fixture (sampleRate, run.hop);
    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.prepare();

    run.input = makeInput (totalHops * run.hop);
    run.output = fixture.run (run.input, run.hop, [&] (int start)
    {
        fixture.set (paramIds::looperActive, start >= run.activationSample ? 1.0f : 0.0f);

        for (size_t index = 0; index < segments.size(); ++index)
            if (start == run.segmentStarts[index])
                fixture.set (paramIds::looperSpeed, segments[index].speed);
    });

    EXPECT_TRUE (allFinite (run.output));
    return run;
}

/** Recording this long fills the ring with frames that lie wholly inside the input: the first
    frames after a prepare reach back into the silence before it. */
constexpr int fullRingHops = FreezeLooper::ringFrames + 8;

constexpr float toneAmplitude = 0.25f;   // -12 dBFS

/** A frame ending at input sample t is heard from output sample t + 1 on, for one frame: the
    frame processed in the block starting at sample s (one hop per block) plays over
    [s + hop, s + hop + fftSize). */
int firstOutputSample (const LoopedRun& run, int blockStart)
{
    return blockStart + run.hop;
}

/** From here to segmentEnd the output of a segment comes from its own frames only, one frame
    after the speed changed. */
int settledStart (const LoopedRun& run, size_t segment)
{
    return firstOutputSample (run, run.segmentStarts[segment]) + run.fftSize;
}

int segmentEnd (const LoopedRun& run, size_t segment, const std::vector<Segment>& segments)
{
    return firstOutputSample (run, run.segmentStarts[segment] + segments[segment].hops * run.hop);
}
} // namespace

TEST (FreezeLooper, FirstCycleAtSpeedOneReproducesTheRecordedInput)
{
    const auto run = playLoop (smallFftSize, fullRingHops, { { 1.0f, FreezeLooper::ringFrames + 8 } }, [] (int numSamples)
    {
        return makeNoise (numSamples, 2, 0.25f, 21);
    });

    // Played frame j is recorded frame j of the ring, which came 256 hops earlier;
    // the frame engine adds one frame of latency.
    const auto start = settledStart (run, 0);
    const auto length = firstOutputSample (run, run.activationSample + FreezeLooper::ringFrames * smallHop) - start;
    const auto lag = FreezeLooper::ringFrames * smallHop + smallFftSize;

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto played = slice (run.output, channel, start, length);
        const auto recorded = slice (run.input, channel, start - lag, length);

        EXPECT_LT (nullDepthDb (played, recorded, 0), -80.0f);
    }
}

TEST (FreezeLooper, LoopedToneKeepsItsPitchAndLevelAtEverySpeed)
{
    // Speed moves through the recording, not through pitch: at every speed, backwards or
    // held, a looped tone plays at its own frequency and level, without a buzz at the hop
    // rate from frames that repeat or jump.
    struct Case
    {
        const char* name;
        int fftSize;
        double frequencyHz;
    };

    const auto halfBin = [] (int fftSize) { return 0.5 * binFrequency (1, fftSize, sampleRate); };
    const Case cases[] {
        { "1024, on bin 21", 1024, binFrequency (21, 1024, sampleRate) },
        { "1024, between bins 21 and 22", 1024, binFrequency (21, 1024, sampleRate) + halfBin (1024) },
        { "2048, 440 Hz", 2048, 440.0 },
        { "2048, on bin 43", 2048, binFrequency (43, 2048, sampleRate) },
        { "2048, between bins 42 and 43", 2048, binFrequency (42, 2048, sampleRate) + halfBin (2048) },
        { "4096, on bin 85", 4096, binFrequency (85, 4096, sampleRate) },
        { "4096, between bins 85 and 86", 4096, binFrequency (85, 4096, sampleRate) + halfBin (4096) },
    };

    constexpr int measuredSamples = 16384;
    constexpr float speeds[] { 0.5f, 2.0f, -1.0f, -2.0f, -0.5f, 0.25f, 0.0f };
    const auto toneDb = gainToDb (toneAmplitude / std::sqrt (2.0));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto hop = c.fftSize / 4;
        const auto hopRateHz = sampleRate / hop;
        std::vector<Segment> segments;

        for (const auto speed : speeds)
            segments.push_back ({ speed, (measuredSamples + c.fftSize) / hop });

        const auto run = playLoop (c.fftSize, fullRingHops, segments, [&] (int numSamples)
        {
            return makeSine (c.frequencyHz, sampleRate, numSamples, 2, toneAmplitude);
        });

        for (size_t index = 0; index < segments.size(); ++index)
        {
            SCOPED_TRACE ("speed " + std::to_string (segments[index].speed));
            const auto start = settledStart (run, index);
            const auto& out = run.output;
            ASSERT_LE (start + measuredSamples, segmentEnd (run, index, segments));

            EXPECT_NEAR (dominantFrequency (out, 0, sampleRate, start, measuredSamples), c.frequencyHz, 1.0);
            EXPECT_NEAR (rmsDb (out, 0, start, measuredSamples), toneDb, 0.5);

            const auto levels = envelopeDb (out, 0, start, measuredSamples, wholePeriodsWindow (c.frequencyHz, sampleRate, hop));
            EXPECT_LT (envelopeSpreadDb (levels), 1.0);

            const auto toneLevelDb = bandLevelDb (out, 0, sampleRate, c.frequencyHz, start, measuredSamples);

            for (const auto sideband : { -2.0, -1.0, 1.0, 2.0 })
            {
                SCOPED_TRACE ("sideband " + std::to_string (sideband) + " x hop rate");
                const auto sidebandDb = bandLevelDb (out, 0, sampleRate, c.frequencyHz + sideband * hopRateHz, start, measuredSamples);
                EXPECT_LT (sidebandDb - toneLevelDb, -60.0);
            }
        }
    }
}

TEST (FreezeLooper, LoopedToneStaysSteadyWhileSpeedIsSwept)
{
    // Speed automated every hop from 2 down through hold to -2 and back: the looped tone
    // keeps its pitch and level throughout, with nothing but the tone to be heard.
    constexpr int fftSize = 1024;
    constexpr int hop = fftSize / 4;
    constexpr int sweepHops = 400;
    const auto frequencyHz = binFrequency (21, fftSize, sampleRate) + 0.5 * binFrequency (1, fftSize, sampleRate);

    std::vector<Segment> segments;

    for (int step = 0; step < sweepHops; ++step)
        segments.push_back ({ 2.0f * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (step) / sweepHops), 1 });

    const auto run = playLoop (fftSize, fullRingHops, segments, [frequencyHz] (int numSamples)
    {
        return makeSine (frequencyHz, sampleRate, numSamples, 2, toneAmplitude);
    });

    const auto start = settledStart (run, 0);
    const auto end = segmentEnd (run, segments.size() - 1, segments);
    const auto levels = envelopeDb (run.output, 0, start, end - start, wholePeriodsWindow (frequencyHz, sampleRate, hop));
    auto largestResidueDb = -300.0;

    for (auto window = start; window + fftSize <= end; window += fftSize / 2)
        largestResidueDb = std::max (largestResidueDb, residualAfterToneDb (run.output, 0, sampleRate, frequencyHz, window, fftSize));

    EXPECT_NEAR (dominantFrequency (run.output, 0, sampleRate, start, end - start), frequencyHz, 1.0);
    EXPECT_LT (envelopeSpreadDb (levels), 1.0);
    EXPECT_LT (largestResidueDb, -60.0);
}

TEST (FreezeLooper, LoopedChordKeepsEachNoteInTune)
{
    // A struck chord of low notes (C3 G3 C4 E4 G4), looped slower, backwards and held,
    // keeps each note at its pitch. At 2048 C3 and G3 lie under three bins apart: each keeps
    // a lobe of its own instead of turning with its louder neighbour. (At 1024 the two share
    // a lobe, as they would in any frame that short.)
    struct Note
    {
        const char* name;
        double fundamentalHz;
    };

    // The chord's notes stretch their partials by sqrt (1 + 0.0004 k^2); these fundamentals
    // stand clear of every other partial.
    const auto stretched = [] (double hz) { return hz * std::sqrt (1.0004); };
    const Note notes[] { { "C3", stretched (130.8128) }, { "G3", stretched (195.9977) }, { "E4", stretched (329.6276) } };
    constexpr double searchHalfWidthHz = 20.0;
    constexpr double strikeToRingSeconds = 0.4;
    constexpr int measuredSamples = 32768;
    constexpr float speeds[] { 0.5f, -1.0f, 0.0f };

    for (const auto fftSize : { 2048, 4096 })
    {
        SCOPED_TRACE (fftSize);
        const auto hop = fftSize / 4;
        const auto recordHops = FreezeLooper::ringFrames + static_cast<int> (strikeToRingSeconds * sampleRate / hop);

        // Half the ring at speed 1 first, so the speeds under test play the middle of the decay.
        std::vector<Segment> segments { { 1.0f, FreezeLooper::ringFrames / 2 } };

        for (const auto speed : speeds)
            segments.push_back ({ speed, (measuredSamples + 2 * fftSize) / hop });

        const auto run = playLoop (fftSize, recordHops, segments, [] (int numSamples)
        {
            return makePianoChord ({ 48, 55, 60, 64, 67 }, sampleRate, numSamples);
        });

        for (size_t index = 1; index < segments.size(); ++index)
        {
            SCOPED_TRACE ("speed " + std::to_string (segments[index].speed));
            const auto start = settledStart (run, index);
            ASSERT_LE (start + measuredSamples, segmentEnd (run, index, segments));

            for (const auto& note : notes)
            {
                SCOPED_TRACE (note.name);
                const auto measuredHz = dominantFrequencyIn (run.output, 0, sampleRate, note.fundamentalHz - searchHalfWidthHz,
                                                             note.fundamentalHz + searchHalfWidthHz, start, measuredSamples);
                EXPECT_NEAR (measuredHz, note.fundamentalHz, 1.0);
            }
        }
    }
}

TEST (FreezeLooper, LoopedToneWrapsWithoutTickOrDip)
{
    // From the newest frame back to the oldest, a steady tone carries on as if the
    // recording went on: its level holds and nothing but the tone is heard. The tone is
    // the one nearest 440 Hz that is half a cycle out when the loop comes round, where a
    // loop that jumped back in phase would cancel deepest. Speed 1 wraps once, 256 hops
    // after the start; speed -2 then wraps twice, 128 hops apart.
    constexpr double targetHz = 440.0;

    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        const auto hop = fftSize / 4;
        const auto loopSeconds = FreezeLooper::ringFrames * hop / sampleRate;
        const auto frequencyHz = (std::floor (targetHz * loopSeconds) + 0.5) / loopSeconds;
        SCOPED_TRACE (juce::String (fftSize) + ", " + juce::String (frequencyHz, 3) + " Hz");

        const std::vector<Segment> segments { { 1.0f, FreezeLooper::ringFrames + 12 }, { -2.0f, FreezeLooper::ringFrames / 2 + 24 } };
        const auto run = playLoop (fftSize, fullRingHops, segments, [frequencyHz] (int numSamples)
        {
            return makeSine (frequencyHz, sampleRate, numSamples, 2, toneAmplitude);
        });

        for (size_t index = 0; index < segments.size(); ++index)
        {
            SCOPED_TRACE ("speed " + std::to_string (segments[index].speed));
            const auto start = settledStart (run, index);
            const auto end = segmentEnd (run, index, segments);
            const auto levels = envelopeDb (run.output, 0, start, end - start, wholePeriodsWindow (frequencyHz, sampleRate, hop));

            EXPECT_LT (envelopeSpreadDb (levels), 1.0);

            auto largestResidueDb = -300.0;

            for (auto window = start; window + fftSize <= end; window += fftSize / 2)
                largestResidueDb = std::max (largestResidueDb, residualAfterToneDb (run.output, 0, sampleRate, frequencyHz, window, fftSize));

            EXPECT_LT (largestResidueDb, -60.0);
        }
    }
}

TEST (FreezeLooper, PianoChordWrapsWithoutTickOrDip)
{
    // The ring holds a struck chord's decay from 0.4 s after the strike on. Forwards the
    // wrap steps from the quiet end up to the louder start, backwards from the start down
    // to the end. Through the frames' crossfade the level moves between the two sides
    // without dipping under the quieter one (beyond the chord's own beating), and nothing
    // sprays out above the partials (the highest is near 3.2 kHz).
    struct Case
    {
        int fftSize;
        float speed;
        int wrapFrame;   // the first played frame after the wrap
    };

    // Forwards, frames 0..255 play the ring once; backwards, frame 0 plays the oldest frame,
    // 1..256 run down from the newest to it again, and 257 wraps to the newest.
    const Case cases[] { { 1024, 1.0f, 256 }, { 1024, -1.0f, 257 }, { 2048, 1.0f, 256 }, { 2048, -1.0f, 257 } };
    constexpr double strikeToRingSeconds = 0.4;
    constexpr double tickCutoffHz = 5000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fftSize) + ", speed " + juce::String (c.speed));
        const auto hop = c.fftSize / 4;
        const auto recordHops = FreezeLooper::ringFrames + static_cast<int> (strikeToRingSeconds * sampleRate / hop);
        const auto run = playLoop (c.fftSize, recordHops, { { c.speed, c.wrapFrame + 24 } }, [] (int numSamples)
        {
            return makePianoChord ({ 48, 55, 60, 64, 67 }, sampleRate, numSamples);
        });

        // Levels over a frame, every half hop, from well before to well after the wrap.
        const auto wrapSample = firstOutputSample (run, run.activationSample + c.wrapFrame * hop);
        std::vector<float> levels;

        for (auto start = wrapSample - 3 * c.fftSize; start <= wrapSample + 2 * c.fftSize; start += hop / 2)
            levels.push_back (rmsDb (run.output, 0, start, c.fftSize));

        const auto beforeDb = levels.front();
        const auto afterDb = levels.back();
        const auto quieterDb = std::min (beforeDb, afterDb);

        EXPECT_GT (std::abs (afterDb - beforeDb), 6.0f);   // the loop really went to other material
        EXPECT_GT (*std::min_element (levels.begin(), levels.end()), quieterDb - 2.0f);
        // A tick would put its high frequencies within some 40 dB of the chord; what is left
        // there is the resynthesis's own residue for a spectrum that changes from frame to
        // frame, about 90 dB under the sound at frame 1024.
        EXPECT_LT (levelAboveDb (run.output, 0, sampleRate, tickCutoffHz, wrapSample - c.fftSize, 2 * c.fftSize), quieterDb - 80.0);
    }
}

TEST (FreezeLooper, PlaysTheRecordingThroughAtItsSpeedAndDirection)
{
    // The recorded tone swells and fades once over the ring's length. Looped, the output
    // traces that level curve at the speed's rate and in its direction, round and round:
    // speed sets where in the recording each moment plays, and the loop is the ring long.
    constexpr int fftSize = 1024;
    constexpr int hop = fftSize / 4;
    constexpr int ringSamples = FreezeLooper::ringFrames * hop;
    constexpr double frequencyHz = 1000.0;
    constexpr double meanDb = -21.0;
    constexpr double swingDb = 9.0;
    constexpr double toleranceDb = 1.0;

    const auto levelDbAt = [&] (double inputSample)
    {
        return meanDb + swingDb * std::sin (juce::MathConstants<double>::twoPi * inputSample / ringSamples);
    };

    for (const auto speed : { 1.0f, -1.0f, 2.0f, -0.5f })
    {
        SCOPED_TRACE ("speed " + std::to_string (speed));
        const auto cycleHops = static_cast<int> (FreezeLooper::ringFrames / std::abs (speed));
        const auto run = playLoop (fftSize, fullRingHops, { { speed, cycleHops + 8 } }, [&] (int numSamples)
        {
            auto tone = makeSine (frequencyHz, sampleRate, numSamples, 2, 1.0f);

            for (int sample = 0; sample < numSamples; ++sample)
                for (int channel = 0; channel < 2; ++channel)
                    tone.setSample (channel, sample, tone.getSample (channel, sample) * juce::Decibels::decibelsToGain (static_cast<float> (levelDbAt (sample) + 3.0103)));

            return tone;
        });

        // Played frame n sounds the ring at n x speed frames from its oldest frame: output
        // sample t plays the recording at (t - loopCentre) x speed after the centre of the
        // oldest frame, round the ring. At speed 1 that is the input one ring and one frame late.
        const auto oldestCentre = run.activationSample - ringSamples + hop - fftSize / 2;
        const auto loopCentre = firstOutputSample (run, run.activationSample) + fftSize / 2;
        const auto window = wholePeriodsWindow (frequencyHz, sampleRate, hop);
        auto largestErrorDb = 0.0;

        for (auto t = settledStart (run, 0); t + window <= segmentEnd (run, 0, { { speed, cycleHops + 8 } }); t += window)
        {
            const auto centre = t + window / 2;
            auto position = std::fmod (speed * static_cast<double> (centre - loopCentre), static_cast<double> (ringSamples));
            position += position < 0.0 ? ringSamples : 0.0;
            const auto expectedDb = levelDbAt (oldestCentre + position);
            largestErrorDb = std::max (largestErrorDb, std::abs (rmsDb (run.output, 0, t, window) - expectedDb));
        }

        EXPECT_LT (largestErrorDb, toleranceDb);
    }
}

TEST (FreezeLooper, LoopedSoundKeepsTheRecordingsLevelAtEverySpeed)
{
    // Played at any speed the loop sounds at the level of the recording, over each whole turn
    // of the loop: speech and drums, whose successive frames played out of their order share
    // less than they did, as much as a chord, whose partials carry on. At speed 1 the first
    // turn is the recording itself. Each speed plays after the one before, as a musician
    // moves the control; its turn is measured once the level has settled.
    struct Material
    {
        const char* name;
        std::function<Buffer (int numSamples)> make;
    };

    const Material materials[] {
        { "speech", [] (int n) { return makeSpeechLike (sampleRate, n); } },
        { "drums", [] (int n) { return makeDrumHits (sampleRate, n, 2, 23).audio; } },
        { "piano chord", [] (int n)
          {
              // Struck again every 0.75 s, so the ring holds strikes and decays alike.
              constexpr int strikeSamples = static_cast<int> (0.75 * sampleRate);
              const auto strike = makePianoChord ({ 48, 55, 60, 64 }, sampleRate, strikeSamples);
              Buffer chords (2, n);

              for (int start = 0; start < n; start += strikeSamples)
                  for (int channel = 0; channel < 2; ++channel)
                      chords.copyFrom (channel, start, strike, channel, 0, std::min (strikeSamples, n - start));

              return chords;
          } },
    };

    struct Size
    {
        int fftSize;
        const char* onlyMaterial;   // null: every material
    };

    const Size sizes[] { { 2048, nullptr }, { 1024, "drums" }, { 4096, "drums" } };
    constexpr float speeds[] { 1.0f, 2.0f, -1.0f, 0.5f, -0.5f, -2.0f };
    constexpr int settleHops = 96;
    constexpr double toleranceDb = 0.5;

    for (const auto& size : sizes)
    {
        for (const auto& material : materials)
        {
            if (size.onlyMaterial != nullptr && juce::String (size.onlyMaterial) != material.name)
                continue;

            SCOPED_TRACE (juce::String (material.name) + ", " + juce::String (size.fftSize));
            const auto hop = size.fftSize / 4;
            std::vector<Segment> segments;

            for (const auto speed : speeds)
                segments.push_back ({ speed, settleHops + static_cast<int> (FreezeLooper::ringFrames / std::abs (speed)) });

            const auto run = playLoop (size.fftSize, fullRingHops, segments, material.make);

            // The ring's frames stand for the recording between their centres.
            const auto ringSamples = FreezeLooper::ringFrames * hop;
            const auto recordedDb = rmsDb (run.input, 0, run.activationSample - size.fftSize / 2 - ringSamples, ringSamples);

            for (size_t index = 0; index < segments.size(); ++index)
            {
                SCOPED_TRACE ("speed " + juce::String (segments[index].speed));
                const auto turn = static_cast<int> (FreezeLooper::ringFrames / std::abs (segments[index].speed)) * hop;
                const auto start = index == 0 ? settledStart (run, 0) : firstOutputSample (run, run.segmentStarts[index]) + settleHops * hop;
                ASSERT_LE (start + turn, segmentEnd (run, index, segments));

                EXPECT_NEAR (rmsDb (run.output, 0, start, turn), recordedDb, toleranceDb);
            }
        }
    }
}

TEST (FreezeLooper, LoopedNoiseFollowsTheRecordingsSwellAtEverySpeed)
{
    // The recorded noise swells and fades once over the ring's length. Looped, the output
    // traces that level curve at the speed's rate and in its direction, at the recording's
    // level throughout: the gain that makes up for frames that no longer overlap as they
    // were recorded holds steady, neither pumping with the sound nor lagging behind it.
    constexpr int fftSize = 2048;
    constexpr int hop = fftSize / 4;
    constexpr int ringSamples = FreezeLooper::ringFrames * hop;
    constexpr double meanDb = -21.0;
    constexpr double swingDb = 6.0;
    constexpr int windowSamples = 2048;
    constexpr int settleHops = 96;
    constexpr double toleranceDb = 1.0;

    const auto levelDbAt = [&] (double inputSample)
    {
        return meanDb + swingDb * std::sin (juce::MathConstants<double>::twoPi * inputSample / ringSamples);
    };

    for (const auto speed : { 2.0f, -1.0f, 0.5f, -2.0f })
    {
        SCOPED_TRACE ("speed " + std::to_string (speed));
        const auto cycleHops = static_cast<int> (FreezeLooper::ringFrames / std::abs (speed));
        const std::vector<Segment> segments { { speed, settleHops + cycleHops } };
        const auto run = playLoop (fftSize, fullRingHops, segments, [&] (int numSamples)
        {
            // Uniform noise within full scale has a mean square of 1/3: 4.77 dB under full scale.
            auto noise = makeNoise (numSamples, 2, 1.0f, 24);

            for (int sample = 0; sample < numSamples; ++sample)
                for (int channel = 0; channel < 2; ++channel)
                    noise.setSample (channel, sample, noise.getSample (channel, sample) * juce::Decibels::decibelsToGain (static_cast<float> (levelDbAt (sample) + 4.7712)));

            return noise;
        });

        // As in PlaysTheRecordingThroughAtItsSpeedAndDirection.
        const auto oldestCentre = run.activationSample - ringSamples + hop - fftSize / 2;
        const auto loopCentre = firstOutputSample (run, run.activationSample) + fftSize / 2;
        auto largestErrorDb = 0.0;

        for (auto t = settledStart (run, 0) + settleHops * hop; t + windowSamples <= segmentEnd (run, 0, segments); t += windowSamples)
        {
            const auto centre = t + windowSamples / 2;
            auto position = std::fmod (speed * static_cast<double> (centre - loopCentre), static_cast<double> (ringSamples));
            position += position < 0.0 ? ringSamples : 0.0;
            largestErrorDb = std::max (largestErrorDb, std::abs (rmsDb (run.output, 0, t, windowSamples) - levelDbAt (oldestCentre + position)));
        }

        EXPECT_LT (largestErrorDb, toleranceDb);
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

TEST (FreezeLooper, LoopedLowTonesCarryNothingBelowTenHertz)
{
    // Each bin of a played frame turns with the peak whose region holds it, but a tone's
    // mirror image at minus its frequency, which reaches into the bins near 0 Hz, should turn
    // the other way, and bin 0 is real. Held, played slower, or backwards (whose first step
    // wraps to the newest frame), a low tone swept an offset and a sub-sonic tone some 62 to
    // 81 dB under it; the recording itself holds under -110 dB there. What lies below 10 Hz
    // now stays 85 dB under the whole, at the tone's level.
    struct Case
    {
        const char* name;
        double frequencyHz;
        int fftSize;
    };

    const Case cases[] {
        { "49 Hz", 49.0, 2048 },
        { "49 Hz", 49.0, 4096 },
        { "98 Hz", 98.0, 1024 },
        { "98 Hz", 98.0, 2048 },
        { "98 Hz", 98.0, 4096 },
    };

    constexpr double subSonicHz = 10.0;
    constexpr double largestSubSonicShareDb = -85.0;
    constexpr int measuredSamples = 32768;
    constexpr float speeds[] { 0.0f, 0.5f, -1.0f };
    const auto toneDb = gainToDb (toneAmplitude / std::sqrt (2.0));

    for (const auto& c : cases)
    {
        const auto hop = c.fftSize / 4;
        std::vector<Segment> segments;

        for (const auto speed : speeds)
            segments.push_back ({ speed, (measuredSamples + c.fftSize) / hop + 1 });

        const auto run = playLoop (c.fftSize, fullRingHops, segments, [&c] (int numSamples)
        {
            return makeSine (c.frequencyHz, sampleRate, numSamples, 2, toneAmplitude);
        });

        for (size_t index = 0; index < segments.size(); ++index)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (c.fftSize) + ", speed " + juce::String (segments[index].speed));
            const auto start = settledStart (run, index);
            ASSERT_LE (start + measuredSamples, segmentEnd (run, index, segments));
            const auto totalDb = bandPowerDb (run.output, 0, sampleRate, 0.0, 0.5 * sampleRate, start, measuredSamples);
            const auto subSonicDb = bandPowerDb (run.output, 0, sampleRate, 0.0, subSonicHz, start, measuredSamples);
            EXPECT_NEAR (rmsDb (run.output, 0, start, measuredSamples), toneDb, 0.5);
            EXPECT_LT (subSonicDb - totalDb, largestSubSonicShareDb);
        }
    }
}
