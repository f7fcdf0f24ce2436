/*
 * Checks the tilt effect in two ways. Some tests run steady tones through a whole processor
 * fixture and compare the level change from input to output with a curve computed here,
 * independently of the effect's own table. The others drive a bare SpectralTilt with hand-made
 * magnitude and phase arrays, in the order set tilt, prepare(), process(), so that single bins and
 * the table's bookkeeping can be examined. The frame size and sample rate tests guard the gain
 * table, which holds only for the bin spacing it was built for.
 */
#include "TestSupport.h"
#include "effects/SpectralTilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int defaultFftSize = 2048;
constexpr float toneAmplitude = 0.05f;   // +12 dB stays far below the limiter

/** 4 dB per octave per unit of tilt around 1 kHz, limited to +-12 dB. */
double tiltDb (double frequencyHz, double tilt)
{
    // With tilt 1, 1992 Hz is 0.994 octaves up and gives 3.98 dB; 93.75 Hz would give -13.7 dB and
    // is clamped to -12. Avoid 0 Hz with a tilt of 0: zero times minus infinity is NaN, which the
    // clamp lets through.
    return std::clamp (4.0 * tilt * std::log2 (frequencyHz / 1000.0), -12.0, 12.0);
}

double tiltGain (double frequencyHz, double tilt)
{
    return std::pow (10.0, tiltDb (frequencyHz, tilt) / 20.0);
}

/** Steady gain in dB of a tone on bin `bin`, whose window spreads it over its two neighbours. */
double expectedToneDb (int bin, int fftSize, double rate, double tilt)
{
    const auto binHz = rate / fftSize;
    // The three bins add up as amplitudes, so their gains go in linear and only the result is
    // turned into dB.
    return gainToDb (binCentredToneGain (tiltGain ((bin - 1) * binHz, tilt), tiltGain (bin * binHz, tilt), tiltGain ((bin + 1) * binHz, tilt)));
}

ProcessorFixture makeTiltFixture (int fftSize, float tilt)
{
    ProcessorFixture fixture (sampleRate, 512);
    // The parameter holds the index of a choice, not the frame size itself.
    fixture.set ("fftSize", static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.set ("tiltEnable", 1.0f);
    fixture.set ("tiltAmount", tilt);
    fixture.prepare();
    return fixture;
}
} // namespace

TEST (SpectralTilt, TiltsTonesByFourDbPerOctaveAroundOneKilohertz)
{
    struct Case
    {
        const char* name;
        float tilt;
        int bin;            // 23.4375 Hz bins
        // Also a check on the model: a mistake in the helpers above would otherwise move the
        // expectation unnoticed.
        double nominalDb;   // the tilt at the bin's frequency, for a readable table
    };

    const Case cases[] {
        { "+1 at 1008 Hz", 1.0f, 43, 0.05 },
        { "+1 at 1992 Hz", 1.0f, 85, 3.98 },
        { "+1 at 492 Hz", 1.0f, 21, -4.10 },
        { "+1 at 4008 Hz", 1.0f, 171, 8.01 },
        { "+1 at 10008 Hz is limited to +12 dB", 1.0f, 427, 12.0 },
        { "+1 at 94 Hz is limited to -12 dB", 1.0f, 4, -12.0 },
        { "-1 at 94 Hz is limited to +12 dB", -1.0f, 4, 12.0 },
        { "-1 at 1992 Hz", -1.0f, 85, -3.98 },
        { "+0.5 at 4008 Hz", 0.5f, 171, 4.00 },
        { "-0.25 at 250 Hz", -0.25f, 11, 1.98 },
    };

    const auto numSamples = static_cast<int> (sampleRate * 0.75);
    // Measuring from sample 19200 of 36000 leaves out the 2048-sample latency and the tone's
    // onset.
    const auto tailStart = static_cast<int> (sampleRate * 0.4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expectedDb = expectedToneDb (c.bin, defaultFftSize, sampleRate, c.tilt);
        // In the limited rows both neighbour bins are past the limit too, so the mix is exactly 12
        // dB: around bin 4, bin 5 at 117 Hz still asks for -12.4 dB.
        ASSERT_NEAR (expectedDb, c.nominalDb, 0.05);

        auto fixture = makeTiltFixture (defaultFftSize, c.tilt);
        const auto input = makeSine (binFrequency (c.bin, defaultFftSize, sampleRate), sampleRate, numSamples, 2, toneAmplitude);
        const auto output = fixture.run (input);
        ASSERT_TRUE (allFinite (output));

        // Subtracting the input's level cancels the tone's own. The output's delay does not
        // matter, since both are steady over the window.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (rmsDb (output, channel, tailStart) - rmsDb (input, channel, tailStart), expectedDb, 0.05) << "channel " << channel;
    }
}

TEST (SpectralTilt, TiltBelowOneThousandthLeavesFrameAndTableAlone)
{
    constexpr int numBins = defaultFftSize / 2 + 1;

    for (const auto tilt : { 0.0005f, -0.0005f, 0.0f })
    {
        SCOPED_TRACE (tilt);
        SpectralTilt effect;
        effect.tilt = tilt;
        effect.prepare (sampleRate, defaultFftSize, 2);

        std::vector<float> magnitudes ((size_t) numBins);
        std::vector<float> phases ((size_t) numBins, 0.0f);

        // Every bin is nonzero and different, so neither a gain nor a shift between bins could go
        // unseen.
        for (int bin = 0; bin < numBins; ++bin)
            magnitudes[(size_t) bin] = 1.0f + static_cast<float> (bin);

        const auto input = magnitudes;
        effect.process (magnitudes.data(), phases.data(), numBins, 0);

        EXPECT_EQ (magnitudes, input);
        // The flag still set and a bin count of 0 show that process() returned without building a
        // table.
        EXPECT_TRUE (effect.dirty);
        EXPECT_EQ (effect.tableBins, 0);
    }
}

TEST (SpectralTilt, NeverChangesBinZeroOrThePhases)
{
    constexpr int numBins = defaultFftSize / 2 + 1;
    SpectralTilt effect;
    // A negative tilt lifts the lows, so a gain wrongly applied to bin 0 would be a boost.
    effect.tilt = -1.0f;
    effect.prepare (sampleRate, defaultFftSize, 2);

    // With magnitudes of 1, each output magnitude is the bin's gain itself.
    std::vector<float> magnitudes ((size_t) numBins, 1.0f);
    std::vector<float> phases ((size_t) numBins, 0.25f);
    effect.process (magnitudes.data(), phases.data(), numBins, 0);

    EXPECT_EQ (magnitudes[0], 1.0f);
    EXPECT_NEAR (gainToDb (magnitudes[1]), 12.0, 1.0e-4) << "bin 1 at 23.4 Hz is limited to +12 dB";
    EXPECT_TRUE (std::all_of (phases.begin(), phases.end(), [] (float p) { return p == 0.25f; }));
}

TEST (SpectralTilt, RebuildsTheTableForANewFrameSize)
{
    // 1500 Hz lies on a bin at every frame size; a table left over from another frame
    // size would give it the gain of another frequency.
    constexpr double toneHz = 1500.0;
    constexpr float tilt = 1.0f;
    // Must stay a multiple of the 512-sample block, or the comparison with blockStart below never
    // matches and the size never changes.
    const auto switchSample = 48 * 512;   // a block start, about 0.5 s in
    const auto numSamples = static_cast<int> (sampleRate * 1.5);
    const auto tailStart = static_cast<int> (sampleRate * 1.1);
    const auto input = makeSine (toneHz, sampleRate, numSamples, 2, toneAmplitude);

    for (const auto newFftSize : { 1024, 4096 })
    {
        SCOPED_TRACE (newFftSize);
        auto fixture = makeTiltFixture (defaultFftSize, tilt);
        const auto output = fixture.run (input, 0, [&] (int blockStart)
                                         {
                                             if (blockStart == switchSample)
                                                 fixture.set ("fftSize", static_cast<float> (fftSizeChoiceIndex (newFftSize)));
                                         });

        ASSERT_EQ (fixture.processor->chain.fftSize, newFftSize);
        // Gives bin 32 at 1024 and 128 at 4096. Read from the 2048 table, bin 32 would have the
        // gain for 750 Hz, -1.66 dB instead of +2.34.
        const auto bin = static_cast<int> (toneHz * newFftSize / sampleRate);
        EXPECT_NEAR (rmsDb (output, 0, tailStart) - rmsDb (input, 0, tailStart), expectedToneDb (bin, newFftSize, sampleRate, tilt), 0.05);
    }
}

TEST (SpectralTilt, RebuildsTheTableAfterPrepareAtANewSampleRate)
{
    constexpr int numBins = defaultFftSize / 2 + 1;
    constexpr int bin = 85;
    SpectralTilt effect;
    effect.tilt = 1.0f;
    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins, 0.0f);

    // Same bin count at both rates: only the preparation can mark the table stale.
    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        effect.prepare (rate, defaultFftSize, 2);
        // process() works in place, so without this refill the second rate's gain would be
        // multiplied onto the first's.
        std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
        effect.process (magnitudes.data(), phases.data(), numBins, 0);
        // Bin 85 is 1992 Hz at 48 kHz (3.98 dB) but 1830 Hz at 44.1 kHz (3.49 dB), so a stale
        // table misses by far more than the tolerance.
        EXPECT_NEAR (gainToDb (magnitudes[(size_t) bin]), tiltDb (bin * rate / defaultFftSize, 1.0), 1.0e-3);
    }
}

