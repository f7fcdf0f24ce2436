/*
 * Feeds CrossSynthesis one frame of noise as the main signal and one frame of a tone as the
 * sidechain, then compares the result bin by bin with the two inputs. Mode 0 mixes magnitudes and
 * keeps the main phases; mode 1 turns phases and keeps the main magnitudes. The sidechain has to
 * be handed over after prepare and before process, because prepare drops it. The process call
 * overwrites the frame it is given, so the helper works on a copy of the main frame.
 */
#include "TestSupport.h"

#include "effects/CrossSynthesis.h"
#include "effects/EffectHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;
constexpr int numBins = fftSize / 2 + 1;

/** A frame of seeded noise (the main signal) and one of an off-bin tone (the sidechain). */
Spectrum noiseFrame()
{
    return analyseFrame (makeNoise (fftSize, 1, 0.25f, 41), 0, 0, fftSize);
}

// Bins are 23.4375 Hz apart, so 1234.5 Hz falls at about bin 52.67. Between two bins the tone
// leaks into its neighbours instead of filling a single one.
Spectrum toneFrame()
{
    return analyseFrame (makeSine (1234.5, sampleRate, fftSize, 1, 0.5f, 0.7), 0, 0, fftSize);
}

// `bins` limits only the sidechain; the main frame is still processed at its full numBins. The
// main frame stays intact for the comparisons that follow.
Spectrum crossSynthesise (CrossSynthesis& cross, const Spectrum& main, const Spectrum& sidechain, int bins = numBins)
{
    cross.setSidechain (sidechain.magnitudes.data(), sidechain.phases.data(), bins);
    auto output = main;
    cross.process (output.magnitudes.data(), output.phases.data(), numBins, 0);
    return output;
}

CrossSynthesis makeCross (int mode, float blend)
{
    CrossSynthesis cross;
    cross.prepare (sampleRate, fftSize, 2);
    cross.mode = mode;
    cross.blend = blend;
    return cross;
}
} // namespace

TEST (CrossSynthesis, MagnitudeModeBlendsTowardTheSidechainSpectrum)
{
    const auto main = noiseFrame();
    const auto sidechain = toneFrame();

    for (const auto blend : { 0.0f, 0.3f, 1.0f })
    {
        SCOPED_TRACE ("blend " + std::to_string (blend));
        auto cross = makeCross (0, blend);
        const auto output = crossSynthesise (cross, main, sidechain);

        EXPECT_EQ (output.phases, main.phases);

        // With blend 0.3, a main magnitude of 10 and a sidechain magnitude of 20 the result is 0.3
        // * 20 + 0.7 * 10 = 13. The tolerance grows with the main magnitude because float rounding
        // does too.
        for (int bin = 0; bin < numBins; ++bin)
            EXPECT_NEAR (output.magnitudes[(size_t) bin],
                         blend * sidechain.magnitudes[(size_t) bin] + (1.0f - blend) * main.magnitudes[(size_t) bin],
                         1.0e-5f * (1.0f + main.magnitudes[(size_t) bin]));

        if (blend == 0.0f)
        {
            EXPECT_EQ (output.magnitudes, main.magnitudes);
        }

        if (blend == 1.0f)
        {
            // Equality is exact here, which restricts how the blend may be computed: main + blend
            // * (sidechain - main) can lose low bits of a small sidechain value beside a large
            // main one.
            EXPECT_EQ (output.magnitudes, sidechain.magnitudes);
        }
    }
}

TEST (CrossSynthesis, PhaseModeTurnsTowardTheSidechainPhases)
{
    const auto main = noiseFrame();
    const auto sidechain = toneFrame();

    for (const auto blend : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE ("blend " + std::to_string (blend));
        auto cross = makeCross (1, blend);
        const auto output = crossSynthesise (cross, main, sidechain);

        EXPECT_EQ (output.magnitudes, main.magnitudes);

        for (int bin = 0; bin < numBins; ++bin)
        {
            // The turn is `blend` of the shorter arc from the main phase to the sidechain's.
            const auto arc = effectHelpers::wrapPhase (sidechain.phases[(size_t) bin] - main.phases[(size_t) bin]);
            // Wrapping the difference measures the turn itself, whichever multiple of a full turn
            // the output phase carries.
            const auto turned = effectHelpers::wrapPhase (output.phases[(size_t) bin] - main.phases[(size_t) bin]);

            if (std::abs (std::abs (arc) - effectHelpers::pi) > 1.0e-4f)   // a half turn either way is a tie
            {
                EXPECT_NEAR (turned, blend * arc, 1.0e-5f);
            }
        }

        if (blend == 0.0f)
        {
            EXPECT_EQ (output.phases, main.phases);
        }
    }

    // Across pi the shorter arc is taken: 3.0 and -3.0 meet near pi, not near 0.
    Spectrum near { std::vector<float> (numBins, 1.0f), std::vector<float> (numBins, 3.0f) };
    Spectrum across { std::vector<float> (numBins, 1.0f), std::vector<float> (numBins, -3.0f) };
    auto cross = makeCross (1, 0.5f);
    // The difference of -6.0 wraps to about 0.2832, half of that is 0.1416, and 3.0 + 0.1416 gives
    // 3.1416. The comparison is not circular, so a result wrapped to -pi would fail although it is
    // the same angle.
    EXPECT_NEAR (crossSynthesise (cross, near, across).phases[9], 3.1416f, 1.0e-4f);
}

TEST (CrossSynthesis, AsksForSidechainPhasesOnlyInPhaseMode)
{
    struct Case
    {
        int mode;
        bool needsPhase;
    };

    const Case cases[] { { 0, false }, { 1, true }, { 2, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        auto cross = makeCross (c.mode, 1.0f);
        EXPECT_EQ (cross.needsSidechainPhase(), c.needsPhase);
    }

    // Any other mode leaves the frame alone, and so does any mode on a channel above 1.
    auto cross = makeCross (2, 1.0f);
    const auto main = noiseFrame();
    const auto sidechain = toneFrame();
    const auto output = crossSynthesise (cross, main, sidechain);
    EXPECT_EQ (output.magnitudes, main.magnitudes);
    EXPECT_EQ (output.phases, main.phases);

    // Mode 0 at blend 1 would replace the magnitudes on channel 0, so an unchanged frame here is
    // down to the channel index. The object was prepared for two channels, 0 and 1.
    cross.mode = 0;
    auto third = main;
    cross.process (third.magnitudes.data(), third.phases.data(), numBins, 2);
    EXPECT_EQ (third.magnitudes, main.magnitudes);
}

TEST (CrossSynthesis, ForgetsTheSidechainOnPrepareAndCoversOnlyItsBins)
{
    const auto main = noiseFrame();
    const auto sidechain = toneFrame();
    auto cross = makeCross (0, 1.0f);
    // Only the hand-over matters here: it gives prepare a sidechain to forget. The result is
    // dropped.
    crossSynthesise (cross, main, sidechain);

    // A frame-size switch re-prepares: until the next hand-over nothing changes.
    cross.prepare (sampleRate, fftSize, 2);
    auto output = main;
    cross.process (output.magnitudes.data(), output.phases.data(), numBins, 0);
    // At blend 1 a remembered sidechain would have replaced these magnitudes completely.
    EXPECT_EQ (output.magnitudes, main.magnitudes);

    // A sidechain of fewer bins than the frame changes only those bins.
    output = crossSynthesise (cross, main, sidechain, 513);
    // 513 bins are the indices 0 to 512, so these two lines check both sides of the edge. They
    // also need mode and blend to survive the second prepare.
    EXPECT_EQ (output.magnitudes[512], sidechain.magnitudes[512]);
    EXPECT_EQ (output.magnitudes[513], main.magnitudes[513]);
}

