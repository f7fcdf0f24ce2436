#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "effects/SpectralMorph.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;

// On bins 40 and 80 of a 2048 frame, four bins apart many times over, so both keep
// coherent phases whatever magnitudes they are given.
constexpr double snapshotHz = 937.5;
constexpr double otherHz = 1875.0;

ProcessorFixture makeMorphFixture (float amount)
{
    ProcessorFixture fixture (sampleRate, 512, 1);
    fixture.set (paramIds::morphEnable, 1.0f);
    fixture.set (paramIds::morphAmount, amount);
    return fixture;
}

/** First a loud tone at snapshotHz, from `change` on the same tone 20 dB down plus a loud tone at otherHz. */
Buffer makeChangingMaterial (int change, int total)
{
    auto first = makeSine (snapshotHz, sampleRate, total, 1, 0.5f);
    const auto quiet = makeSine (snapshotHz, sampleRate, total, 1, 0.05f);
    const auto other = makeSine (otherHz, sampleRate, total, 1, 0.5f);

    for (int sample = change; sample < total; ++sample)
        first.setSample (0, sample, quiet.getSample (0, sample) + other.getSample (0, sample));

    return first;
}
} // namespace

TEST (SpectralMorph, SnapshotImposesItsSpectrumOnNewMaterial)
{
    constexpr int change = 12000;
    constexpr int total = 48000;
    constexpr int measureStart = change + 3 * fftSize;

    auto fixture = makeMorphFixture (1.0f);
    fixture.set (paramIds::morphEnable, 0.0f);
    const auto input = makeChangingMaterial (change, total);

    // Switched on once whole frames of the first tone arrive, the morph snapshots one of them.
    const auto output = fixture.run (input, 512, [&fixture] (int start)
    {
        if (start == 2 * fftSize)
            fixture.set (paramIds::morphEnable, 1.0f);
    });

    // The new material has the snapshot tone 20 dB down and a loud second tone; the
    // output holds the snapshot's levels with the new material's phases.
    EXPECT_NEAR (bandLevelDb (input, 0, sampleRate, snapshotHz, measureStart), -26.0, 0.5);
    EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, snapshotHz, measureStart), -6.0, 0.5);
    EXPECT_LT (bandLevelDb (output, 0, sampleRate, otherHz, measureStart), -70.0);
}

TEST (SpectralMorph, SwitchingOnTakesANewSnapshot)
{
    constexpr int change = 12000;
    constexpr int total = 48000;
    constexpr int blockSize = 512;
    constexpr int switchOffSample = 20480;   // a block start once the new material fills the frames
    constexpr int measureStart = switchOffSample + blockSize + 3 * fftSize;

    auto fixture = makeMorphFixture (1.0f);
    const auto output = fixture.run (makeChangingMaterial (change, total), blockSize, [&] (int start)
    {
        if (start == switchOffSample)
            fixture.set (paramIds::morphEnable, 0.0f);

        if (start == switchOffSample + blockSize)
            fixture.set (paramIds::morphEnable, 1.0f);
    });

    // The new snapshot is the new material itself, so it passes as it is.
    EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, snapshotHz, measureStart), -26.0, 0.5);
    EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, otherHz, measureStart), -6.0, 0.5);
}

TEST (SpectralMorph, SwitchedOnMidStreamSnapshotsTheNextFrame)
{
    // The morph was bypassed until now, yet the stream is long under way: the first frame
    // it sees is whole and is the snapshot, not one that the next change already reaches.
    constexpr int blockSize = 512;
    constexpr int switchOnSample = 16 * blockSize;
    constexpr int change = switchOnSample + blockSize + blockSize / 2;   // just after the frame that ends the switch-on block
    constexpr int total = 48000;
    constexpr int measureStart = change + 3 * fftSize;

    auto fixture = makeMorphFixture (1.0f);
    fixture.set (paramIds::morphEnable, 0.0f);

    const auto output = fixture.run (makeChangingMaterial (change, total), blockSize, [&fixture] (int start)
    {
        if (start == switchOnSample)
            fixture.set (paramIds::morphEnable, 1.0f);
    });

    EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, snapshotHz, measureStart), -6.0, 0.5);
    EXPECT_LT (bandLevelDb (output, 0, sampleRate, otherHz, measureStart), -70.0);
}

TEST (SpectralMorph, AmountBelowThresholdLeavesTheFrameUnchanged)
{
    constexpr int numBins = fftSize / 2 + 1;

    struct Case
    {
        float amount;
        bool changes;
    };

    for (const auto& c : { Case { 0.0f, false }, Case { 0.0009f, false }, Case { 0.001f, true }, Case { 1.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount);
        SpectralMorph morph;
        morph.prepare (sampleRate, fftSize, 1);
        morph.setEnabled (true);
        morph.amount = c.amount;

        std::vector<float> magnitudes ((size_t) numBins, 1.0f);
        std::vector<float> phases ((size_t) numBins, 0.5f);

        // The stream's first frames reach back before its start; the first whole one is the snapshot: all ones.
        for (int frame = 0; frame <= effectHelpers::framesOverlappingStart; ++frame)
            morph.process (magnitudes.data(), phases.data(), numBins, 0);

        for (int bin = 0; bin < numBins; ++bin)
            magnitudes[(size_t) bin] = static_cast<float> (bin % 7);

        const auto before = magnitudes;
        morph.process (magnitudes.data(), phases.data(), numBins, 0);

        EXPECT_EQ (magnitudes != before, c.changes);
        EXPECT_FLOAT_EQ (phases[3], 0.5f);

        if (c.amount == 1.0f)
        {
            for (int bin = 0; bin < numBins; ++bin)
                ASSERT_FLOAT_EQ (magnitudes[(size_t) bin], 1.0f) << "bin " << bin;
        }
    }
}

TEST (SpectralMorph, SnapshotOfSteadyNoiseKeepsItsLevel)
{
    // At amount 1 every frame takes the snapshot's magnitudes: a snapshot that reached back
    // into the silence before the stream (or before a frame-size switch) would leave the
    // noise far quieter than it is.
    struct Case
    {
        int fromFftSize;
        int toFftSize;   // 0: no switch
    };

    const Case cases[] { { 1024, 0 }, { 2048, 0 }, { 4096, 0 }, { 2048, 4096 }, { 2048, 1024 }, { 4096, 1024 }, { 1024, 2048 } };
    constexpr int blockSize = 512;
    const auto second = static_cast<int> (sampleRate);
    const auto switchSample = 188 * blockSize;   // about two seconds in
    const auto input = makeNoise (switchSample + 2 * second + second / 2, 2, 0.25f, 12);
    const auto inputDb = rmsDb (input, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fromFftSize) + (c.toFftSize != 0 ? " to " + juce::String (c.toFftSize) : juce::String()));
        ProcessorFixture fixture (sampleRate, blockSize);
        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.fromFftSize)));
        fixture.set (paramIds::morphEnable, 1.0f);
        fixture.set (paramIds::morphAmount, 1.0f);
        fixture.prepare();

        const auto output = fixture.run (input, blockSize, [&] (int start)
        {
            if (c.toFftSize != 0 && start == switchSample)
                fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.toFftSize)));
        });

        EXPECT_NEAR (rmsDb (output, 0, second, second * 4 / 5), inputDb, 2.0);
        EXPECT_NEAR (rmsDb (output, 1, second, second * 4 / 5), inputDb, 2.0);

        if (c.toFftSize != 0)
        {
            EXPECT_NEAR (rmsDb (output, 0, switchSample + second, second), inputDb, 2.0);
            EXPECT_NEAR (rmsDb (output, 1, switchSample + second, second), inputDb, 2.0);
        }
    }
}

TEST (SpectralMorph, AmountZeroLeavesTheSignalUnchanged)
{
    const auto input = makeNoise (24000, 1, 0.5f, 11);
    auto fixture = makeMorphFixture (0.0f);
    const auto output = fixture.run (input);
    const auto expected = delayed (input, fftSize);
    EXPECT_LT (nullDepthDb (output, expected, 0, 2 * fftSize, -1), -90.0f);
}

