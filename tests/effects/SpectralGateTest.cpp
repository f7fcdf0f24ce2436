#include "TestSupport.h"
#include "effects/SpectralGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int defaultFftSize = 2048;
constexpr double referenceHopSeconds = 0.011609977;

// A bin-centred sine of amplitude A reads A / 2 after the gate's 2 / N scale, so at a
// threshold of -20 dB (0.1) the sine that sits exactly on it has amplitude 0.2.
constexpr float thresholdDb = -20.0f;
constexpr float sineAtThreshold = 0.2f;

ProcessorFixture makeGateFixture (double rate, int fftSize, float threshold)
{
    ProcessorFixture fixture (rate, 512);
    fixture.set ("fftSize", static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.set ("gateEnable", 1.0f);
    fixture.set ("gateThreshold", threshold);
    fixture.prepare();
    return fixture;
}

/** Raw transform magnitude whose scaled level is `levelDb` at a frame of fftSize. */
float rawMagnitudeForLevel (double levelDb, int fftSize)
{
    return static_cast<float> (std::pow (10.0, levelDb / 20.0) * fftSize / 2.0);
}
} // namespace

TEST (SpectralGate, RemovesQuietToneAndKeepsLoudToneUntouched)
{
    struct Case
    {
        const char* name;
        float amplitude;
        bool kept;
    };

    // Bin 43 at 48 kHz and 2048 is 1007.8125 Hz.
    const auto toneHz = binFrequency (43, defaultFftSize, sampleRate);
    const Case cases[] {
        { "loud tone at -6 dBFS", 0.5f, true },
        { "quiet tone at -40 dBFS", 0.01f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeGateFixture (sampleRate, defaultFftSize, thresholdDb);
        const auto input = makeSine (toneHz, sampleRate, static_cast<int> (sampleRate * 1.5), 2, c.amplitude);
        const auto output = fixture.run (input);
        ASSERT_TRUE (allFinite (output));

        const auto tailStart = static_cast<int> (sampleRate * 1.25);

        if (c.kept)
        {
            // The frames that hold the tone's onset are quieter than the tone; once the
            // gate has opened after them, the tone passes untouched.
            EXPECT_LT (nullDepthDb (output, delayed (input, defaultFftSize), 0, static_cast<int> (sampleRate * 0.5)), -80.0f);
            EXPECT_NEAR (fixture.processor->spectralGate.gainReduction.load(), 1.0f - 3.0f / 1025.0f, 1.0e-3f)
                << "only the tone's three bins stay open";
        }
        else
        {
            EXPECT_LT (rmsDb (output, 0, tailStart) - rmsDb (input, 0, tailStart), -80.0f);
            EXPECT_GT (fixture.processor->spectralGate.gainReduction.load(), 0.999f);
        }
    }
}

TEST (SpectralGate, ThresholdActsAtTheSameInputLevelAtEveryFrameSize)
{
    // 937.5 Hz lies on a bin at all three frame sizes. The tone 6 dB above the threshold
    // keeps its neighbour bins open too; the one 6 dB below is under the 4 dB hold.
    const auto toneHz = 937.5;
    const auto aboveAmplitude = sineAtThreshold * 2.0f;
    const auto belowAmplitude = sineAtThreshold * 0.5f;
    const auto numSamples = static_cast<int> (sampleRate * 1.5);
    const auto tailStart = static_cast<int> (sampleRate * 1.25);

    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        SCOPED_TRACE (fftSize);

        auto aboveFixture = makeGateFixture (sampleRate, fftSize, thresholdDb);
        const auto above = makeSine (toneHz, sampleRate, numSamples, 2, aboveAmplitude);
        const auto aboveOut = aboveFixture.run (above);
        EXPECT_NEAR (rmsDb (aboveOut, 0, tailStart) - rmsDb (above, 0, tailStart), 0.0, 0.01);

        auto belowFixture = makeGateFixture (sampleRate, fftSize, thresholdDb);
        const auto below = makeSine (toneHz, sampleRate, numSamples, 2, belowAmplitude);
        const auto belowOut = belowFixture.run (below);
        EXPECT_LT (rmsDb (belowOut, 0, tailStart) - rmsDb (below, 0, tailStart), -60.0f);
    }
}

TEST (SpectralGate, ClosingRateFollowsTheHop)
{
    // The gain falls by 0.85 per reference hop whatever the hop: -121.6 dB per second.
    const auto expectedDbPerSecond = 20.0 * std::log10 (0.85) / referenceHopSeconds;

    struct Case
    {
        double rate;
        int fftSize;
    };

    const Case cases[] { { 44100.0, 1024 }, { 44100.0, 2048 }, { 44100.0, 4096 }, { 48000.0, 1024 }, { 48000.0, 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, frame " + juce::String (c.fftSize));
        auto fixture = makeGateFixture (c.rate, c.fftSize, thresholdDb);
        const auto input = makeSine (1000.0, c.rate, static_cast<int> (c.rate * 0.6), 2, 0.01f);
        const auto output = fixture.run (input);

        // Whole hops per window: the overlap-add ripple within a hop averages out.
        const auto hop = c.fftSize / 4;
        const auto start = 2 * c.fftSize;
        const auto length = 16 * hop;
        const auto measured = decayRateDbPerSecond (output, 0, c.rate, start, length, hop);
        EXPECT_NEAR (measured, expectedDbPerSecond, 0.01 * std::abs (expectedDbPerSecond));
    }
}

TEST (SpectralGate, HysteresisHoldsOpenBinsFourDbBelowTheThreshold)
{
    struct Case
    {
        const char* name;
        bool startsOpen;
        double levelDb;
        bool opens;
    };

    // Threshold -60 dB: a closed bin needs -60 dB to open, an open bin stays open down to -64 dB.
    const Case cases[] {
        { "closed bin exactly at the threshold opens", false, -60.0, true },
        { "closed bin just under the threshold stays closed", false, -60.5, false },
        { "closed bin inside the hysteresis stays closed", false, -62.0, false },
        { "open bin inside the hysteresis stays open", true, -62.0, true },
        { "open bin just above the hold level stays open", true, -63.9, true },
        { "open bin below the hold level closes", true, -64.5, false },
    };

    constexpr int numBins = defaultFftSize / 2 + 1;
    constexpr int bin = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectralGate gate;
        gate.thresholdDb = -60.0f;
        gate.prepare (sampleRate, defaultFftSize, 2);
        std::vector<float> magnitudes ((size_t) numBins, 0.0f);
        std::vector<float> phases ((size_t) numBins, 0.0f);

        // Silent frames pull every gain under 0.5, where a bin counts as closed.
        if (! c.startsOpen)
            while (gate.gains[0][(size_t) bin] > 0.5f)
                gate.process (magnitudes.data(), phases.data(), numBins, 0);

        const auto before = gate.gains[0][(size_t) bin];
        const auto input = rawMagnitudeForLevel (c.levelDb, defaultFftSize);
        std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
        magnitudes[(size_t) bin] = input;
        gate.process (magnitudes.data(), phases.data(), numBins, 0);

        // A bin that opens has full gain at once; one that closes falls by the smoothing.
        const auto expectedGain = c.opens ? 1.0f : gate.smoothing * before;
        EXPECT_NEAR (magnitudes[(size_t) bin], input * expectedGain, input * 1.0e-6f);
    }
}

TEST (SpectralGate, DrumHitsKeepTheirAttacks)
{
    // Hits with silence between: every bin closes in the gaps, and a gate that opened along
    // its closing curve would dull each attack. Opening at once, a lenient threshold passes
    // the hits whole and the default one their first 10 ms, the part heard as the attack.
    struct Case
    {
        float thresholdDb;
        double attackToleranceDb;
        double wholeToleranceDb;
    };

    const Case cases[] { { -80.0f, 0.3, 0.3 }, { -60.0f, 1.0, 1.0 } };
    const auto hits = makeDrumHits (sampleRate, static_cast<int> (sampleRate * 2.6), 2, 21);
    const auto attackSamples = static_cast<int> (sampleRate * 0.01);

    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (fftSize) + ", " + juce::String (c.thresholdDb) + " dB");
            auto fixture = makeGateFixture (sampleRate, fftSize, c.thresholdDb);
            const auto output = fixture.run (hits.audio);
            const auto heard = hits.audio.getNumSamples() - fftSize;

            for (const auto onset : hits.onsets)
            {
                SCOPED_TRACE ("hit at " + juce::String (onset));
                EXPECT_NEAR (rmsDb (output, 0, onset + fftSize, attackSamples), rmsDb (hits.audio, 0, onset, attackSamples), c.attackToleranceDb);
            }

            EXPECT_NEAR (rmsDb (output, 0, fftSize, heard), rmsDb (hits.audio, 0, 0, heard), c.wholeToleranceDb);
        }
    }
}

TEST (SpectralGate, GainsFallByTheSmoothingPerFrameAndPublishTheReduction)
{
    struct Case
    {
        double rate;
        float expectedSmoothing;
    };

    // 0.85 per reference hop; at 48 kHz the 2048 hop is 0.91875 reference hops.
    const Case cases[] { { 44100.0, 0.85f }, { 48000.0, 0.86130f } };
    constexpr int numBins = defaultFftSize / 2 + 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        SpectralGate gate;
        gate.thresholdDb = -20.0f;
        gate.prepare (c.rate, defaultFftSize, 2);
        EXPECT_NEAR (gate.smoothing, c.expectedSmoothing, 1.0e-5f);

        std::vector<float> magnitudes ((size_t) numBins);
        std::vector<float> phases ((size_t) numBins, 0.0f);

        // Loud frames keep every bin open: no reduction.
        std::fill (magnitudes.begin(), magnitudes.end(), rawMagnitudeForLevel (-6.0, defaultFftSize));
        gate.process (magnitudes.data(), phases.data(), numBins, 0);
        EXPECT_FLOAT_EQ (gate.gainReduction.load(), 0.0f);

        // Unit raw magnitudes are far below -20 dB: every gain falls 1, c, c^2, ...
        auto expected = 1.0f;

        for (int frame = 1; frame <= 20; ++frame)
        {
            expected *= c.expectedSmoothing;
            std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
            gate.process (magnitudes.data(), phases.data(), numBins, 0);
            ASSERT_NEAR (magnitudes[1], expected, 1.0e-4f) << "frame " << frame;
            ASSERT_NEAR (gate.gainReduction.load(), 1.0f - expected, 1.0e-4f) << "frame " << frame;
        }

        // Channel 1 keeps its own gains and does not publish.
        const auto published = gate.gainReduction.load();
        std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
        gate.process (magnitudes.data(), phases.data(), numBins, 1);
        EXPECT_NEAR (magnitudes[1], c.expectedSmoothing, 1.0e-5f);
        EXPECT_EQ (gate.gainReduction.load(), published);

        // Channels above 1 pass untouched.
        std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
        gate.process (magnitudes.data(), phases.data(), numBins, 2);
        EXPECT_EQ (magnitudes[1], 1.0f);
    }
}

