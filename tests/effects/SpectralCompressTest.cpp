/*
 * Checks the spectral compressor at two levels. Some tests send tones or noise through a whole
 * processor and compare the output with the input, delayed by one frame where samples must line
 * up; others hand magnitude arrays straight to process(), so a single gain step can be read from
 * one bin. The expected figures come from the small static gain model below, built on levels
 * scaled by 2 / N. Gains persist from frame to frame, so a test must let them settle before it
 * reads a steady value, and process() works in place, so the arrays are refilled before a call.
 */
#include "TestSupport.h"
#include "effects/SpectralCompress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int defaultFftSize = 2048;
// This is 512 / 44100, a quarter of a 2048 frame at 44.1 kHz. The attack and release coefficients
// hold for a hop of this length and are rescaled for others.
constexpr double referenceHopSeconds = 0.011609977;

ProcessorFixture makeCompressorFixture (int fftSize, float thresholdDb, float ratio)
{
    ProcessorFixture fixture (sampleRate, 512);
    fixture.set ("fftSize", static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.set ("compressEnable", 1.0f);
    fixture.set ("compressThreshold", thresholdDb);
    fixture.set ("compressRatio", ratio);
    fixture.prepare();
    return fixture;
}

/** The compressor's steady per-bin gain for a level scaled by 2 / N. */
double staticGain (double level, double thresholdDb, double ratio)
{
    // Level 0.25 against -20 dB (0.1) at ratio 4 gives 2.5^-0.75, about 0.50. A level equal to the
    // threshold takes the other branch and keeps gain 1.
    const auto threshold = std::pow (10.0, thresholdDb / 20.0);
    return level > threshold ? std::pow (level / threshold, 1.0 / ratio - 1.0) : 1.0;
}

/** Raw transform magnitude whose scaled level is `level` at a frame of fftSize. */
float rawMagnitudeForLevel (double level, int fftSize)
{
    // Undoes the 2 / N scaling: level 10 at a 2048 frame becomes a raw magnitude of 10240.
    return static_cast<float> (level * fftSize / 2.0);
}
} // namespace

TEST (SpectralCompress, ReducesToneAboveThresholdByTheRatio)
{
    struct Case
    {
        const char* name;
        float thresholdDb;
        float ratio;
        float amplitude;
    };

    // A bin-centred sine of amplitude A reads A / 2 in its bin and A / 4 in each neighbour.
    const Case cases[] {
        { "ratio 4, all three bins above -20 dB", -20.0f, 4.0f, 0.5f },
        { "ratio 2, neighbours below -16 dB", -16.0f, 2.0f, 0.5f },
        { "ratio 20 at -40 dB", -40.0f, 20.0f, 0.25f },
        { "ratio 1.5 at -60 dB", -60.0f, 1.5f, 0.05f },
    };

    // Bin 43 of a 2048 frame is 1007.8125 Hz. An off-centre tone would spread differently over its
    // neighbours and the three-bin model below would not hold.
    const auto toneHz = binFrequency (43, defaultFftSize, sampleRate);
    const auto numSamples = static_cast<int> (sampleRate * 1.5);
    // Only the last half second is measured, when the latency has passed and the attack has
    // settled.
    const auto tailStart = static_cast<int> (sampleRate * 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeCompressorFixture (defaultFftSize, c.thresholdDb, c.ratio);
        const auto input = makeSine (toneHz, sampleRate, numSamples, 2, c.amplitude);
        const auto output = fixture.run (input);
        // NaN has to be caught first, as the level figures below would say little about its cause.
        ASSERT_TRUE (allFinite (output));

        // In the first case the main bin reads 0.25 and gets gain 0.50, while the neighbours read
        // 0.125 and get about 0.85. The bins are therefore reduced by different amounts, and the
        // tone's gain has to be combined from all three.
        const auto mainGain = staticGain (c.amplitude / 2.0, c.thresholdDb, c.ratio);
        const auto sideGain = staticGain (c.amplitude / 4.0, c.thresholdDb, c.ratio);
        const auto expectedDb = gainToDb (binCentredToneGain (sideGain, mainGain, sideGain));
        // Guards the cases themselves: a setting that barely compresses would let a compressor
        // that does nothing pass the comparison below.
        EXPECT_LT (expectedDb, -1.0);
        EXPECT_NEAR (rmsDb (output, 0, tailStart) - rmsDb (input, 0, tailStart), expectedDb, 0.3);
        EXPECT_NEAR (rmsDb (output, 1, tailStart) - rmsDb (input, 1, tailStart), expectedDb, 0.3);

        // The main bin holds twice the neighbours' magnitude.
        EXPECT_NEAR (fixture.processor->spectralCompress.gainReduction.load(), 1.0 - (mainGain + sideGain) / 2.0, 0.01);
    }
}

TEST (SpectralCompress, LeavesSoundUnchangedBelowThresholdAndAtRatioOne)
{
    struct Case
    {
        const char* name;
        float thresholdDb;
        float ratio;
        bool noise;
    };

    // The tone of amplitude 0.1 reads 0.05 in its bin, half the threshold of 0.1. At ratio 1 the
    // exponent 1 / ratio - 1 is 0, so the gain is 1 however far the noise exceeds the threshold.
    const Case cases[] {
        { "tone 6 dB below the threshold", -20.0f, 4.0f, false },
        { "loud noise at ratio 1", -60.0f, 1.0f, true },
    };

    const auto numSamples = static_cast<int> (sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeCompressorFixture (defaultFftSize, c.thresholdDb, c.ratio);
        const auto input = c.noise ? makeNoise (numSamples, 2, 0.5f, 17)
                                   : makeSine (binFrequency (43, defaultFftSize, sampleRate), sampleRate, numSamples, 2, 0.1f);
        const auto output = fixture.run (input);
        // The processor delays by one frame, so the input must be shifted by as much before the
        // two can cancel.
        const auto reference = delayed (input, defaultFftSize);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (nullDepthDb (output, reference, channel, 2 * defaultFftSize), -80.0f) << "channel " << channel;

        EXPECT_NEAR (fixture.processor->spectralCompress.gainReduction.load(), 0.0f, 1.0e-5f);
    }
}

// Isolates the smoothing. Each gain step closes part of the distance to its target, so the
// distance after a frame divided by the distance before it is the coefficient itself, whatever the
// target.
TEST (SpectralCompress, GainMovesByAttackAndReleasePerHop)
{
    struct Case
    {
        double rate;
        int fftSize;
    };

    const Case cases[] { { 44100.0, 2048 }, { 48000.0, 1024 }, { 48000.0, 2048 }, { 48000.0, 4096 } };
    constexpr int bin = 50;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, frame " + juce::String (c.fftSize));
        const auto numBins = c.fftSize / 2 + 1;
        // At 44.1 kHz and 2048 this is 1, leaving 0.3 and 0.85 as they are. At 48 kHz and 1024 it
        // is about 0.46, so the attack becomes 0.3^0.46, about 0.58 per hop.
        const auto hopRatio = (c.fftSize / 4) / c.rate / referenceHopSeconds;
        const auto attackPerHop = std::pow (0.3, hopRatio);
        const auto releasePerHop = std::pow (0.85, hopRatio);

        SpectralCompress compressor;
        compressor.prepare (c.rate, c.fftSize, 2);
        std::vector<float> magnitudes ((size_t) numBins, 0.0f);
        std::vector<float> phases ((size_t) numBins, 0.0f);

        // 40 dB above the -20 dB threshold at ratio 4: the target is 100^-0.75, about 0.0316.
        const auto loud = rawMagnitudeForLevel (10.0, c.fftSize);
        const auto target = std::pow (100.0, -0.75);
        auto previousGain = 1.0;

        for (int frame = 0; frame < 4; ++frame)
        {
            // process() has overwritten the bin with its compressed value; without the refill the
            // next frame would measure a lower level.
            magnitudes[(size_t) bin] = loud;
            compressor.process (magnitudes.data(), phases.data(), numBins, 0);
            const auto gain = magnitudes[(size_t) bin] / static_cast<double> (loud);
            EXPECT_NEAR ((gain - target) / (previousGain - target), attackPerHop, 1.0e-4) << "attack frame " << frame;
            previousGain = gain;
        }

        // Even the slowest attack here, about 0.58 per hop, leaves less than a millionth of the
        // distance after 30 frames.
        for (int frame = 0; frame < 30; ++frame)
        {
            magnitudes[(size_t) bin] = loud;
            compressor.process (magnitudes.data(), phases.data(), numBins, 0);
        }

        EXPECT_NEAR (magnitudes[(size_t) bin] / loud, target, 1.0e-5);
        previousGain = magnitudes[(size_t) bin] / static_cast<double> (loud);

        // Below the threshold the target is 1: the gain returns by the release coefficient.
        const auto quiet = rawMagnitudeForLevel (0.01, c.fftSize);

        // Ten frames keep the ratio measurable: at the fastest release, about 0.74 per hop,
        // roughly 0.05 of the distance to 1 is still left at the end.
        for (int frame = 0; frame < 10; ++frame)
        {
            magnitudes[(size_t) bin] = quiet;
            compressor.process (magnitudes.data(), phases.data(), numBins, 0);
            const auto gain = magnitudes[(size_t) bin] / static_cast<double> (quiet);
            EXPECT_NEAR ((1.0 - gain) / (1.0 - previousGain), releasePerHop, 1.0e-4) << "release frame " << frame;
            previousGain = gain;
        }
    }
}

TEST (SpectralCompress, ReleaseTimeIsTheSameAtEveryFrameSize)
{
    // After a loud passage the gain's distance from 1 shrinks by 0.85 per reference hop,
    // so the missing part of the quiet tone (delayed input minus output) fades at -121.6 dB/s.
    const auto expectedDbPerSecond = 20.0 * std::log10 (0.85) / referenceHopSeconds;
    const auto toneHz = 937.5;   // on a bin at every frame size
    const auto loudSamples = static_cast<int> (sampleRate * 0.5);
    const auto numSamples = static_cast<int> (sampleRate * 1.0);

    auto input = makeSine (toneHz, sampleRate, numSamples, 2, 0.5f);

    // The step takes the amplitude from 0.5 to 0.02, so the bin's level falls from 0.25 to 0.01,
    // well under the threshold of 0.1, and the release begins.
    for (int channel = 0; channel < 2; ++channel)
        input.applyGain (channel, loudSamples, numSamples - loudSamples, 0.04f);

    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        SCOPED_TRACE (fftSize);
        auto fixture = makeCompressorFixture (fftSize, -20.0f, 4.0f);
        const auto output = fixture.run (input);

        auto missing = delayed (input, fftSize);

        // What remains is the quiet tone times (1 - gain), which fades at exactly the rate of the
        // release.
        for (int channel = 0; channel < 2; ++channel)
            missing.addFrom (channel, 0, output, channel, 0, numSamples, -1.0f);

        // Start once the frames holding the step have left the output.
        const auto hop = fftSize / 4;
        const auto start = loudSamples + 2 * fftSize + hop;
        // At a 4096 frame this span runs from sample 33216 to 45504, still inside the one second
        // of input.
        const auto measured = decayRateDbPerSecond (missing, 0, sampleRate, start, 12 * hop, hop);
        EXPECT_NEAR (measured, expectedDbPerSecond, 0.01 * std::abs (expectedDbPerSecond));
    }
}

TEST (SpectralCompress, LeavesBinZeroSilentBinsAndLevelsAtThresholdAlone)
{
    constexpr int numBins = defaultFftSize / 2 + 1;
    SpectralCompress compressor;
    compressor.prepare (sampleRate, defaultFftSize, 2);
    ASSERT_FLOAT_EQ (compressor.thresholdLinear, 0.1f);

    std::vector<float> magnitudes ((size_t) numBins, 0.0f);
    std::vector<float> phases ((size_t) numBins, 0.0f);
    const auto loud = rawMagnitudeForLevel (1.0, defaultFftSize);
    const auto atThreshold = compressor.thresholdLinear / compressor.levelScale;   // exact: the scale is a power of two

    for (int frame = 0; frame < 10; ++frame)
    {
        std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
        magnitudes[0] = loud;
        // Scaling this back yields the threshold itself without rounding, so the bin tells a
        // strict comparison from an inclusive one.
        magnitudes[10] = atThreshold;
        magnitudes[20] = loud;
        compressor.process (magnitudes.data(), phases.data(), numBins, 0);
    }

    EXPECT_EQ (magnitudes[0], loud) << "bin 0 is never compressed";
    EXPECT_EQ (magnitudes[10], atThreshold) << "a level exactly at the threshold is not reduced";
    EXPECT_LT (magnitudes[20], loud * 0.5f);

    // A frame whose every bin is below 1e-10 leaves the gains and the published figure alone.
    const auto gainsBefore = compressor.gains[0];
    const auto reductionBefore = compressor.gainReduction.load();
    // The figure must be clearly above zero, or finding it unchanged after the quiet frame would
    // prove nothing.
    EXPECT_GT (reductionBefore, 0.2f);
    // Bin 20 still holds a gain far below 1. Had this frame been processed, that gain would have
    // moved towards 1 and scaled the bin, which the three checks below would show.
    std::fill (magnitudes.begin(), magnitudes.end(), 5.0e-11f);
    compressor.process (magnitudes.data(), phases.data(), numBins, 0);

    EXPECT_EQ (compressor.gains[0], gainsBefore);
    EXPECT_EQ (compressor.gainReduction.load(), reductionBefore);
    EXPECT_EQ (magnitudes[20], 5.0e-11f);

    // Channel 1 compresses with its own gains and does not publish.
    std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
    magnitudes[20] = loud;
    // One attack frame from gain 1 only gets part of the way to the target, so the check asks for
    // a reduction and not for an amount.
    compressor.process (magnitudes.data(), phases.data(), numBins, 1);
    EXPECT_LT (magnitudes[20], loud);
    EXPECT_EQ (compressor.gains[0], gainsBefore);
    EXPECT_EQ (compressor.gainReduction.load(), reductionBefore);

    // Channels above 1 pass untouched.
    magnitudes[20] = loud;
    compressor.process (magnitudes.data(), phases.data(), numBins, 2);
    EXPECT_EQ (magnitudes[20], loud);
}

