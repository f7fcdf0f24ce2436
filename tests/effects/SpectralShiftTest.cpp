#include "TestSupport.h"

#include "effects/SpectralHarmonizer.h"
#include "effects/SpectralShift.h"
#include "engine/ModMatrix.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int signalSamples = 48000;
constexpr float toneAmplitude = 0.25f;
constexpr double frequencyToleranceHz = 0.5;
constexpr double levelToleranceDb = 1.0;
constexpr double suppressionDb = 30.0;

/** A processor with only the pitch shift on, at the given frame size. */
struct ShiftFixture
{
    explicit ShiftFixture (float semitones, int fftSize = 2048, int numChannels = 2)
        : fixture (sampleRate, 512, numChannels), frameSize (fftSize)
    {
        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
        fixture.set (paramIds::shiftEnable, 1.0f);
        fixture.set (paramIds::shiftSemitones, semitones);
        fixture.prepare();
    }

    /** First sample measured: past the one-frame latency and the first frames' build-up. */
    int settled() const { return 4 * frameSize; }

    ProcessorFixture fixture;
    int frameSize;
};

double transposed (double frequencyHz, double semitones)
{
    return frequencyHz * std::pow (2.0, semitones / 12.0);
}

/** A frame of a tone between bins with some noise, as the frame engine would analyse it. */
Spectrum richFrame (int fftSize, int frameIndex)
{
    return noisyToneFrame (1234.5, 0.3f, 0.05f, 7, sampleRate, fftSize, frameIndex);
}
} // namespace

TEST (SpectralShift, MovesToneToTransposedFrequency)
{
    struct Case
    {
        const char* name;
        float semitones;
        double expectedHz;
    };

    const Case cases[] {
        { "fifth up", 7.0f, 1498.307 },
        { "octave down", -12.0f, 500.0 },
        { "octave up", 12.0f, 2000.0 },
    };

    const auto input = makeSine (1000.0, sampleRate, signalSamples, 2, toneAmplitude);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShiftFixture shift (c.semitones);
        const auto output = shift.fixture.run (input);
        const auto start = shift.settled();
        ASSERT_TRUE (allFinite (output));

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (channel);
            EXPECT_NEAR (dominantFrequency (output, channel, sampleRate, start), c.expectedHz, frequencyToleranceHz);
            EXPECT_NEAR (rmsDb (output, channel, start), rmsDb (input, channel, start), levelToleranceDb);
            EXPECT_LE (bandLevelDb (output, channel, sampleRate, 1000.0, start),
                       bandLevelDb (input, channel, sampleRate, 1000.0, start) - suppressionDb);
        }
    }
}

TEST (SpectralShift, KeepsLevelAtAnyIntervalAndPositionBetweenBins)
{
    // Tones from on a bin to half-way between bins, moved by intervals up to two
    // octaves either way; the default frame size in full, the others at the hardest
    // positions and intervals.
    struct Case
    {
        int fftSize;
        std::vector<double> binOffsets;
        std::vector<float> intervals;
    };

    const Case cases[] {
        { 2048, { 0.0, 0.25, 0.5, 0.75 }, { -24.0f, -12.0f, -7.0f, -1.0f, 5.0f, 12.0f, 24.0f } },
        { 1024, { 0.25, 0.5 }, { -24.0f, -7.0f, 12.0f, 24.0f } },
        { 4096, { 0.25, 0.5 }, { -24.0f, -7.0f, 12.0f, 24.0f } },
    };

    constexpr int measuredSamples = 16384;

    for (const auto& c : cases)
    {
        const auto baseBin = 40 * c.fftSize / 2048;

        for (const auto offset : c.binOffsets)
        {
            const auto frequencyHz = binFrequency (baseBin, c.fftSize, sampleRate) + offset * sampleRate / c.fftSize;

            for (const auto semitones : c.intervals)
            {
                SCOPED_TRACE (juce::String (c.fftSize) + " samples, " + juce::String (frequencyHz, 2) + " Hz, "
                              + juce::String (semitones) + " semitones");
                ShiftFixture shift (semitones, c.fftSize, 1);
                const auto start = shift.settled();
                const auto input = makeSine (frequencyHz, sampleRate, start + measuredSamples, 1, toneAmplitude);
                const auto output = shift.fixture.run (input);
                const auto expectedHz = transposed (frequencyHz, semitones);

                EXPECT_NEAR (rmsDb (output, 0, start), rmsDb (input, 0, start), levelToleranceDb);
                EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, start), expectedHz, 0.002 * expectedHz);
            }
        }
    }
}

TEST (SpectralShift, DropsTonesWhoseTargetIsAboveNyquist)
{
    // 14 kHz an octave up would be 28 kHz: it must vanish, not fold back to 20 kHz,
    // while the 1 kHz tone of the same frames moves to 2 kHz.
    auto input = makeSine (1000.0, sampleRate, signalSamples, 2, toneAmplitude);
    const auto high = makeSine (14000.0, sampleRate, signalSamples, 2, toneAmplitude);

    for (int channel = 0; channel < 2; ++channel)
        input.addFrom (channel, 0, high, channel, 0, signalSamples);

    ShiftFixture shift (12.0f);
    const auto output = shift.fixture.run (input);
    const auto start = shift.settled();
    const auto toneLevelDb = bandLevelDb (high, 0, sampleRate, 14000.0, start);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_NEAR (bandLevelDb (output, channel, sampleRate, 2000.0, start), toneLevelDb, levelToleranceDb);
        EXPECT_LE (bandLevelDb (output, channel, sampleRate, 14000.0, start), toneLevelDb - suppressionDb);
        EXPECT_LE (bandLevelDb (output, channel, sampleRate, 20000.0, start), toneLevelDb - suppressionDb);
        EXPECT_NEAR (rmsDb (output, channel, start), rmsDb (high, channel, start), levelToleranceDb);
    }
}

TEST (SpectralShift, DropsWhatItWouldMoveBelowTwentyHertzOrPastTheTop)
{
    // A tone whose transposition lies below about 20 Hz or beyond the top bin leaves nothing:
    // no sub-sonic tone, no drift of the centre line, nothing piled onto the edge bins. A tone
    // moved just inside either limit comes out at its level, and its lobe spills nothing below 10 Hz.
    struct Case
    {
        const char* name;
        double rate;
        int fftSize;
        double toneHz;
        float semitones;
        bool kept;
    };

    const Case cases[] {
        { "70 Hz two octaves down, 1024", 48000.0, 1024, 70.0, -24.0f, false },
        { "70 Hz two octaves down, 2048", 48000.0, 2048, 70.0, -24.0f, false },
        { "70 Hz two octaves down, 4096", 48000.0, 4096, 70.0, -24.0f, false },
        { "36 Hz an octave down, 4096", 48000.0, 4096, 36.0, -12.0f, false },
        { "11.03 kHz an octave up at 44.1 kHz, 1024", 44100.0, 1024, 11030.0, 12.0f, false },
        { "11.03 kHz an octave up at 44.1 kHz, 2048", 44100.0, 2048, 11030.0, 12.0f, false },
        { "11.03 kHz an octave up at 44.1 kHz, 4096", 44100.0, 4096, 11030.0, 12.0f, false },
        { "8 kHz a twelfth up at 44.1 kHz, 2048", 44100.0, 2048, 8000.0, 19.0f, false },
        { "300 Hz two octaves down to 75 Hz, 1024", 48000.0, 1024, 300.0, -24.0f, true },
        { "160 Hz two octaves down to 40 Hz, 2048", 48000.0, 2048, 160.0, -24.0f, true },
        { "120 Hz two octaves down to 30 Hz, 4096", 48000.0, 4096, 120.0, -24.0f, true },
        { "10.9 kHz an octave up to 21.8 kHz at 44.1 kHz, 2048", 44100.0, 2048, 10900.0, 12.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (c.rate, 512, 1);
        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.fftSize)));
        fixture.set (paramIds::shiftEnable, 1.0f);
        fixture.set (paramIds::shiftSemitones, c.semitones);
        fixture.prepare();

        const auto input = makeSine (c.toneHz, c.rate, static_cast<int> (2.0 * c.rate), 1, toneAmplitude);
        const auto output = fixture.run (input);
        ASSERT_TRUE (allFinite (output));
        const auto start = 4 * c.fftSize;
        const auto inputDb = rmsDb (input, 0, start);

        if (c.kept)
        {
            EXPECT_NEAR (rmsDb (output, 0, start), inputDb, 1.5);
            EXPECT_NEAR (dominantFrequency (output, 0, c.rate, start), transposed (c.toneHz, c.semitones), 0.002 * c.toneHz);
            EXPECT_LT (bandPowerDb (output, 0, c.rate, 0.0, 10.0, start), inputDb - 50.0);
        }
        else
        {
            EXPECT_LT (rmsDb (output, 0, start), inputDb - 60.0);
        }
    }
}

TEST (SpectralShift, LeavesFrameUnchangedBelowAThousandthOfASemitone)
{
    for (const auto semitones : { 0.0f, 0.0009f, -0.0009f })
    {
        SCOPED_TRACE (semitones);
        SpectralShift shift;
        shift.prepare (sampleRate, 2048, 2);
        shift.semitones = semitones;

        for (int frame = 0; frame < 4; ++frame)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto input = richFrame (2048, frame);
                auto magnitudes = input.magnitudes;
                auto phases = input.phases;
                shift.process (magnitudes.data(), phases.data(), 1025, channel);
                EXPECT_EQ (magnitudes, input.magnitudes);
                EXPECT_EQ (phases, input.phases);
            }
        }

        EXPECT_EQ (shift.frameCounters[0], 0u);
        EXPECT_EQ (shift.frameCounters[1], 0u);
    }
}

TEST (SpectralShift, KeepsASustainedToneThroughDrumHits)
{
    // A held note with a noise hit every quarter second: each hit is a transient, but the
    // note's partial did not start with it and runs on unbroken, so its level holds.
    struct Case
    {
        int fftSize;
        float semitones;
    };

    const Case cases[] { { 1024, 7.0f }, { 1024, -5.0f }, { 2048, 7.0f }, { 2048, -5.0f }, { 4096, 7.0f }, { 4096, -5.0f } };
    constexpr int hitSpacing = 12000;
    constexpr int hitSamples = 240;

    auto input = makeSine (997.0, sampleRate, static_cast<int> (3.0 * sampleRate), 1, toneAmplitude);
    const auto noise = makeNoise (input.getNumSamples(), 1, 0.3f, 5);

    for (int sample = 0; sample < input.getNumSamples(); ++sample)
        if (sample % hitSpacing < hitSamples)
            input.addSample (0, sample, noise.getSample (0, sample) * (1.0f - static_cast<float> (sample % hitSpacing) / hitSamples));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fftSize) + " samples, " + juce::String (c.semitones) + " semitones");
        ShiftFixture shift (c.semitones, c.fftSize, 1);
        const auto output = shift.fixture.run (input);
        ASSERT_TRUE (allFinite (output));
        const auto levels = toneEnvelopeDb (output, 0, sampleRate, transposed (997.0, c.semitones), shift.settled(), -1, 1024);
        EXPECT_LT (envelopeDeviationDb (levels), 1.5);
    }
}

TEST (SpectralShift, KeepsAGlidingPartialsLevel)
{
    // A partial that glides up and down (a sung slide, a bend) moves its peak from bin to bin;
    // its phase runs on from peak to peak, so a glide of up to about a bin and a half per hop
    // keeps its level under a steady shift.
    struct Case
    {
        int fftSize;
        double glideHzPerSecond;
    };

    const Case cases[] { { 1024, 10000.0 }, { 2048, 3000.0 }, { 4096, 1000.0 } };
    const auto numSamples = static_cast<int> (3.0 * sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fftSize) + " samples, " + juce::String (c.glideHzPerSecond) + " Hz/s");
        Buffer input (1, numSamples);
        double phase = 0.0;

        for (int sample = 0; sample < numSamples; ++sample)
        {
            // Up for half a second, down for half a second, from 2 kHz.
            const auto cycle = std::fmod (sample / sampleRate, 1.0);
            phase += 2.0 * juce::MathConstants<double>::pi * (2000.0 + c.glideHzPerSecond * std::min (cycle, 1.0 - cycle)) / sampleRate;
            input.setSample (0, sample, toneAmplitude * static_cast<float> (std::sin (phase)));
        }

        ShiftFixture shift (5.0f, c.fftSize, 1);
        const auto output = shift.fixture.run (input);
        ASSERT_TRUE (allFinite (output));
        EXPECT_LT (envelopeDeviationDb (envelopeDb (output, 0, shift.settled(), -1, 480)), 1.5);
    }
}

TEST (SpectralShift, ModulatedShiftKeepsATonesLevelSteady)
{
    // A vibrato from LFO 1 on the shift: the ratio changes every frame, the targets move
    // from bin to bin and, around a base of 0, the shift crosses 0 and the pass-through
    // threshold. Each partial's phase must run on unbroken, so the level holds.
    struct Case
    {
        int fftSize;
        float baseSemitones;
        float depthSemitones;
        float rateHz;
    };

    // Sweeps a frame can follow: the pitch moves by less than a bin or so per hop. Each frame
    // sounds one steady frequency, so faster sweeps beat where neighbouring frames overlap;
    // the shorter frame's finer time steps follow the fast ones.
    const Case cases[] {
        { 2048, 0.0f, 0.96f, 5.0f }, { 2048, 0.0f, 2.0f, 3.0f }, { 1024, 0.0f, 0.1f, 0.5f }, { 1024, 0.0f, 12.0f, 0.5f }, { 4096, 0.0f, 1.0f, 0.5f },
        { 1024, 7.0f, 1.0f, 8.0f }, { 2048, 7.0f, 12.0f, 0.5f }, { 4096, 7.0f, 0.5f, 2.0f }, { 1024, 0.0f, 3.0f, 8.0f },
        { 2048, 0.0f, 3.0f, 5.0f }, { 1024, 0.0f, 4.8f, 5.0f }, { 1024, 0.0f, 12.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fftSize) + ", base " + juce::String (c.baseSemitones) + ", depth "
                      + juce::String (c.depthSemitones) + ", " + juce::String (c.rateHz) + " Hz");
        ShiftFixture shift (c.baseSemitones, c.fftSize);
        auto& fixture = shift.fixture;
        fixture.set (paramIds::lfo1Rate, c.rateHz);
        fixture.set (paramIds::modSrc[0], static_cast<float> (modSourceLfo1));
        fixture.set (paramIds::modDst[0], static_cast<float> (modDestShift));
        fixture.set (paramIds::modAmt[0], c.depthSemitones / getModDestinationInfo (modDestShift).span);
        fixture.prepare();

        const auto output = fixture.run (makeSine (1000.0, sampleRate, static_cast<int> (2.5 * sampleRate), 2, 0.25f));
        ASSERT_TRUE (allFinite (output));

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto levels = envelopeDb (output, channel, 2 * c.fftSize, -1, 480);
            EXPECT_LT (envelopeDeviationDb (levels), 1.5);
        }
    }
}

TEST (SpectralShift, SlowHostRampOfTheShiftHasNoDips)
{
    // "shiftSemitones" ramped by the host from -12 to +12 over four seconds, a step every block.
    ShiftFixture shift (-12.0f);
    auto& fixture = shift.fixture;
    const auto numSamples = static_cast<int> (4.0 * sampleRate);

    const auto output = fixture.run (makeSine (1000.0, sampleRate, numSamples, 2, 0.25f), 512, [&fixture] (int start)
    {
        fixture.set (paramIds::shiftSemitones, -12.0f + 24.0f * static_cast<float> (start) / static_cast<float> (numSamples));
    });

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto levels = envelopeDb (output, channel, shift.settled(), -1, 480);
        EXPECT_LT (envelopeDeviationDb (levels), 1.0);
    }
}

TEST (SpectralShift, ShiftThroughZeroAndBackKeepsTheLevel)
{
    // The host moves the shift between a small interval and exactly 0, where frames pass
    // unchanged, and back: the tone's level never dips at a change.
    for (const auto semitones : { 0.3f, -0.5f })
    {
        SCOPED_TRACE (semitones);
        ShiftFixture shift (semitones);
        auto& fixture = shift.fixture;
        const auto segment = static_cast<int> (0.4 * sampleRate);

        const auto output = fixture.run (makeSine (1000.0, sampleRate, 5 * segment, 2, 0.25f), 512, [&] (int start)
        {
            fixture.set (paramIds::shiftSemitones, (start / segment) % 2 == 0 ? semitones : 0.0f);
        });

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (envelopeDeviationDb (envelopeDb (output, channel, shift.settled(), -1, 480)), 1.5);
    }
}

TEST (SpectralShift, HeldMidiNoteSetsTheShift)
{
    // Note 72 is an octave above the centre note 60, whatever "shiftSemitones" says.
    ShiftFixture shift (-5.0f);
    shift.fixture.set (paramIds::midiNoteToShift, 1.0f);
    const auto input = makeSine (1000.0, sampleRate, signalSamples, 2, toneAmplitude);

    const auto output = shift.fixture.run (input, 0, [&shift] (int blockStart)
    {
        if (blockStart == 0)
            shift.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 72, 0.8f), 0);
    });

    const auto start = shift.settled();

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_NEAR (dominantFrequency (output, channel, sampleRate, start), 2000.0, frequencyToleranceHz);
        EXPECT_NEAR (rmsDb (output, channel, start), rmsDb (input, channel, start), levelToleranceDb);
    }
}

TEST (SpectralShift, ShiftsBothChannelsAlike)
{
    // Channel 1 is channel 0 at half level and a quarter period later: the shifted
    // channels keep that relation, so the stereo image survives the shift.
    const auto left = makeSine (1000.0, sampleRate, signalSamples, 1, toneAmplitude);
    const auto right = makeSine (1000.0, sampleRate, signalSamples, 1, 0.5f * toneAmplitude, -0.5 * juce::MathConstants<double>::pi);
    Buffer input (2, signalSamples);
    input.copyFrom (0, 0, left, 0, 0, signalSamples);
    input.copyFrom (1, 0, right, 0, 0, signalSamples);

    for (const auto semitones : { 7.0f, -12.0f })
    {
        SCOPED_TRACE (semitones);
        ShiftFixture shift (semitones);
        const auto output = shift.fixture.run (input);
        const auto start = shift.settled();
        const auto expectedHz = transposed (1000.0, semitones);

        EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, start), expectedHz, frequencyToleranceHz);
        EXPECT_NEAR (dominantFrequency (output, 1, sampleRate, start), expectedHz, frequencyToleranceHz);
        EXPECT_NEAR (rmsDb (output, 1, start) - rmsDb (output, 0, start), -6.02, 0.1);

        // The right channel, brought back to the left's level and phase at the output
        // frequency, nulls against the left channel.
        const auto delaySamples = static_cast<int> (std::lround (0.25 * sampleRate / expectedHz));
        Buffer aligned (1, signalSamples);
        aligned.clear();
        aligned.copyFrom (0, 0, output, 1, delaySamples, signalSamples - delaySamples);
        aligned.applyGain (2.0f);
        EXPECT_LT (nullDepthDb (aligned, output, 0, start, signalSamples - start - delaySamples), -40.0f);
    }
}

TEST (SpectralShift, ChannelOneFollowsAcrossFrameCounterWrap)
{
    // The counters run for days at a small hop; past 2^32 frames the slots must still pair up.
    SpectralShift shift;
    shift.prepare (sampleRate, 2048, 2);
    shift.semitones = -5.0f;
    shift.frameCounters = { 0xfffffffdu, 0xfffffffdu };

    for (int frame = 0; frame < 8; ++frame)
    {
        SCOPED_TRACE (frame);
        const auto input = richFrame (2048, frame);
        auto left = input;
        auto right = input;
        shift.process (left.magnitudes.data(), left.phases.data(), 1025, 0);
        shift.process (right.magnitudes.data(), right.phases.data(), 1025, 1);
        EXPECT_EQ (left.magnitudes, right.magnitudes);

        for (size_t bin = 0; bin < left.phases.size(); ++bin)
            ASSERT_NEAR (std::remainder (left.phases[bin] - right.phases[bin], 2.0 * juce::MathConstants<double>::pi), 0.0, 1.0e-5) << bin;
    }

    EXPECT_EQ (shift.frameCounters[0], 5u);
    EXPECT_EQ (shift.frameCounters[1], 5u);
}

TEST (SpectralShift, TransientTakesEachPeaksInputPhaseOnBothChannels)
{
    SpectralShift shift;
    shift.prepare (sampleRate, 2048, 2);
    shift.semitones = 7.0f;
    constexpr int numBins = 1025;
    constexpr float channelPhaseOffset = 1.0f;

    // A quiet frame, then the same spectrum 60 dB louder: the rise makes it a transient.
    const auto steady = richFrame (2048, 0);
    const auto loud = richFrame (2048, 1);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto magnitudes = steady.magnitudes;
        auto phases = steady.phases;

        for (auto& m : magnitudes)
            m *= 1.0e-3f;

        shift.process (magnitudes.data(), phases.data(), numBins, channel);
    }

    const auto toneBin = static_cast<int> (std::lround (1234.5 * 2048 / sampleRate));
    const auto targetBin = static_cast<int> (std::lround (transposed (1234.5, 7.0) * 2048 / sampleRate));

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        auto magnitudes = loud.magnitudes;
        auto phases = loud.phases;

        for (auto& p : phases)
            p = effectHelpers::wrapPhase (p + channelPhaseOffset * static_cast<float> (channel));

        const auto inputPhase = phases[(size_t) toneBin];
        shift.process (magnitudes.data(), phases.data(), numBins, channel);

        EXPECT_TRUE (shift.frames[1].transient);
        EXPECT_NEAR (magnitudes[(size_t) targetBin], loud.magnitudes[(size_t) toneBin], 1.0e-3f * loud.magnitudes[(size_t) toneBin]);
        EXPECT_NEAR (phases[(size_t) targetBin], inputPhase, 1.0e-5f);
    }
}

TEST (SpectralShift, WideVectorBuildIsBitIdenticalToTheBaseline)
{
    // The frame loops run on AVX2 where the processor has it; the baseline build runs
    // everywhere else. Both must give exactly the same output, for the shift and for the
    // harmonizer's copy, on real material whose shift moves (tracked peaks, transients,
    // regions that overlap and drop past the top).
    if (! wideVectors::available())
        GTEST_SKIP() << "this processor has no AVX2";

    constexpr int numFrames = 48;
    const auto piano = makePianoLike (sampleRate, signalSamples, 2);
    const auto drums = makeDrumHits (sampleRate, signalSamples, 2, 3).audio;

    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        SCOPED_TRACE (fftSize);
        const auto hop = fftSize / 4;
        const auto numBins = fftSize / 2 + 1;
        SpectralShift wide, baseline;
        SpectralHarmonizer wideHarmonizer, baselineHarmonizer;

        for (auto* effect : std::initializer_list<SpectralEffect*> { &wide, &baseline, &wideHarmonizer, &baselineHarmonizer })
            effect->prepare (sampleRate, fftSize, 2);

        wide.useWideVectors = wideHarmonizer.useWideVectors = wideHarmonizer.transposer.useWideVectors = true;
        baseline.useWideVectors = baselineHarmonizer.useWideVectors = baselineHarmonizer.transposer.useWideVectors = false;
        auto differing = 0;

        for (int frame = 0; frame < numFrames; ++frame)
        {
            const auto semitones = -19.0f + 38.0f * static_cast<float> (frame) / numFrames;
            wide.semitones = baseline.semitones = semitones;
            wideHarmonizer.interval = baselineHarmonizer.interval = -semitones;
            wideHarmonizer.mix = baselineHarmonizer.mix = 0.7f;

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto& source = (frame / 8) % 2 == 0 ? piano : drums;
                const auto spectrum = analyseFrame (source, channel, (frame * hop) % (signalSamples - fftSize), fftSize);
                std::vector<Spectrum> frames (4, spectrum);
                wide.process (frames[0].magnitudes.data(), frames[0].phases.data(), numBins, channel);
                baseline.process (frames[1].magnitudes.data(), frames[1].phases.data(), numBins, channel);
                wideHarmonizer.process (frames[2].magnitudes.data(), frames[2].phases.data(), numBins, channel);
                baselineHarmonizer.process (frames[3].magnitudes.data(), frames[3].phases.data(), numBins, channel);

                differing += frames[0].magnitudes != frames[1].magnitudes || frames[0].phases != frames[1].phases ? 1 : 0;
                differing += frames[2].magnitudes != frames[3].magnitudes || frames[2].phases != frames[3].phases ? 1 : 0;
            }
        }

        EXPECT_EQ (differing, 0);
    }
}
