#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "effects/SpectralBlur.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frameSizes[] { 1024, 2048, 4096 };

// On a bin at every frame size (bins 20, 40 and 80), and on a multiple of four bins,
// so a constant phase per frame still adds up coherently across the overlapping frames.
constexpr double toneHz = 937.5;

ProcessorFixture makeBlurFixture (int fftSize, float decay)
{
    ProcessorFixture fixture (sampleRate, 512, 1);
    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.prepare();
    fixture.set (paramIds::blurEnable, 1.0f);
    fixture.set (paramIds::blurDecay, decay);
    return fixture;
}
} // namespace

TEST (SpectralBlur, DecayZeroLeavesTheSignalUnchanged)
{
    const auto input = makeNoise (24000, 1, 0.5f, 3);

    for (const auto fftSize : frameSizes)
    {
        SCOPED_TRACE (testing::Message() << "frame " << fftSize);
        auto fixture = makeBlurFixture (fftSize, 0.0f);
        const auto output = fixture.run (input);
        const auto expected = delayed (input, fftSize);
        EXPECT_LT (nullDepthDb (output, expected, 0, 2 * fftSize, -1), -90.0f);
    }
}

TEST (SpectralBlur, TailFallsAtTheRescaledRateAtEveryFrameSize)
{
    constexpr int toneSamples = 24000;
    constexpr int measureSamples = 16384;   // a multiple of every hop
    constexpr int windowSamples = 1024;

    for (const auto decay : { 0.9f, 0.97f })
    {
        // The decay holds per reference hop, so the tail falls at the same rate in dB per second at any hop.
        const auto expectedDbPerSecond = 20.0 * std::log10 (decay) / effectHelpers::referenceHopSeconds;

        for (const auto fftSize : frameSizes)
        {
            SCOPED_TRACE (testing::Message() << "decay " << decay << ", frame " << fftSize);
            auto fixture = makeBlurFixture (fftSize, decay);

            auto input = makeSine (toneHz, sampleRate, toneSamples + 3 * fftSize + measureSamples, 1, 0.25f);
            input.clear (0, toneSamples, input.getNumSamples() - toneSamples);
            const auto output = fixture.run (input);

            // From the first frame that holds none of the tone.
            const auto start = toneSamples + 2 * fftSize;
            ASSERT_GT (rmsDb (output, 0, start, windowSamples), -60.0f);
            const auto measured = decayRateDbPerSecond (output, 0, sampleRate, start, measureSamples, windowSamples);
            EXPECT_NEAR (measured, expectedDbPerSecond, 0.03 * std::abs (expectedDbPerSecond));
        }
    }
}

TEST (SpectralBlur, MagnitudeStepRisesGeometrically)
{
    constexpr int numBins = 1025;
    SpectralBlur blur;
    blur.decay = 0.5f;
    blur.prepare (44100.0, 2048, 2);   // the reference hop: the coefficient is the decay itself

    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins, 0.25f);
    const float expected[] { 0.5f, 0.75f, 0.875f, 0.9375f };

    for (const auto value : expected)
    {
        std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
        blur.process (magnitudes.data(), phases.data(), numBins, 1);
        EXPECT_FLOAT_EQ (magnitudes[0], value);
        EXPECT_FLOAT_EQ (magnitudes[(size_t) numBins - 1], value);
        EXPECT_FLOAT_EQ (phases[7], 0.25f);
    }
}

