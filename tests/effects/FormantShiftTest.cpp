#include "TestSupport.h"

#include "effects/FormantShift.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int signalSamples = 48000;

/** A steady harmonic tone whose partial levels follow a Gaussian formant, with seeded random phases. */
/** Partials about four bins apart in the effect's frame, so their lobes overlap and the log
    spectrum has no deep gaps, and off its bin grid; but on the grid of the 32768-sample
    measurement, whose bins then read every partial without scalloping. */
constexpr int analysisSize = 32768;
constexpr int fundamentalBins = 66;   // of the measurement
constexpr double fundamentalHz = fundamentalBins * sampleRate / analysisSize;   // 96.68 Hz
constexpr double formantHz = 1500.0;
constexpr double formantWidthHz = 700.0;   // broad enough for the cepstral envelope to follow
constexpr int numHarmonics = 110;

Buffer makeVowel()
{
    Buffer buffer (2, signalSamples);
    buffer.clear();
    juce::Random random (1234);

    for (int harmonic = 1; harmonic <= numHarmonics; ++harmonic)
    {
        const auto frequency = harmonic * fundamentalHz;
        const auto distance = (frequency - formantHz) / formantWidthHz;
        const auto amplitude = static_cast<float> (0.02 * (0.05 + std::exp (-0.5 * distance * distance)));
        const auto partial = makeSine (frequency, sampleRate, signalSamples, 2, amplitude, random.nextDouble() * 2.0 * juce::MathConstants<double>::pi);

        for (int channel = 0; channel < 2; ++channel)
            buffer.addFrom (channel, 0, partial, channel, 0, signalSamples);
    }

    return buffer;
}

/** Level in dB of every partial (index = harmonic number; index 0 unused). */
std::vector<double> partialLevelsDb (const Buffer& buffer, int channel, int start)
{
    const auto spectrum = analyseFrame (buffer, channel, start, analysisSize);
    std::vector<double> levelsDb ((size_t) numHarmonics + 1, -300.0);

    for (int harmonic = 1; harmonic <= numHarmonics; ++harmonic)
        levelsDb[(size_t) harmonic] = gainToDb (spectrum.magnitudes[(size_t) (harmonic * fundamentalBins)]);

    return levelsDb;
}

/** Share of a signal's power that lies on the partials (within the measurement's Hann main lobe of each). */
double partialPowerShare (const Buffer& buffer, int channel, int start)
{
    const auto spectrum = analyseFrame (buffer, channel, start, analysisSize);
    double onPartials = 0.0;
    double total = 0.0;

    for (size_t bin = 1; bin < spectrum.magnitudes.size(); ++bin)
    {
        const auto power = static_cast<double> (spectrum.magnitudes[bin]) * spectrum.magnitudes[bin];
        const auto offset = static_cast<int> (bin % (size_t) fundamentalBins);
        total += power;

        if (offset <= 1 || offset >= fundamentalBins - 1)
            onPartials += power;
    }

    return onPartials / total;
}

/** The transposition, in semitones, that best maps the input's partial levels onto the output's:
    the output's envelope read along the frequency axis against the input's, allowing a gain. */
double envelopeShiftSemitones (const std::vector<double>& inputDb, const std::vector<double>& outputDb)
{
    constexpr double searchSemitones = 14.0;
    constexpr double searchStep = 0.05;
    auto best = 0.0;
    auto bestSpread = 1.0e30;

    for (auto candidate = -searchSemitones; candidate <= searchSemitones; candidate += searchStep)
    {
        const auto ratio = std::pow (2.0, candidate / 12.0);
        double sum = 0.0;
        double sumSquares = 0.0;
        int count = 0;

        for (int harmonic = 1; harmonic <= numHarmonics; ++harmonic)
        {
            const auto source = harmonic / ratio;
            const auto lower = static_cast<int> (source);

            if (lower < 1 || lower >= numHarmonics)
                continue;

            const auto fraction = source - lower;
            const auto expectedDb = (1.0 - fraction) * inputDb[(size_t) lower] + fraction * inputDb[(size_t) lower + 1];
            const auto difference = outputDb[(size_t) harmonic] - expectedDb;
            sum += difference;
            sumSquares += difference * difference;
            ++count;
        }

        const auto mean = sum / count;
        const auto spread = sumSquares / count - mean * mean;

        if (spread < bestSpread)
        {
            bestSpread = spread;
            best = candidate;
        }
    }

    return best;
}
} // namespace

TEST (FormantShift, MovesEnvelopeByRatioAndKeepsHarmonics)
{
    const auto input = makeVowel();
    constexpr int start = 4 * 2048;
    const auto inputLevelsDb = partialLevelsDb (input, 0, start);

    for (const auto semitones : { 12.0f, 5.0f, -7.0f })
    {
        SCOPED_TRACE (semitones);
        ProcessorFixture fixture (sampleRate);
        fixture.set (paramIds::formantEnable, 1.0f);
        fixture.set (paramIds::formantShift, semitones);
        const auto output = fixture.run (input);
        ASSERT_TRUE (allFinite (output));
        const auto expectedPeakHz = formantHz * std::pow (2.0, semitones / 12.0);

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (channel);
            EXPECT_NEAR (envelopeShiftSemitones (inputLevelsDb, partialLevelsDb (output, channel, start)), semitones, 0.5);

            // The partials stay on the fundamental's multiples: nearly all the power is on
            // them, and the strongest line is one of them, near the moved formant.
            EXPECT_GT (partialPowerShare (output, channel, start), 0.99);
            const auto strongestHz = dominantFrequency (output, channel, sampleRate, start);
            const auto harmonic = std::round (strongestHz / fundamentalHz);
            EXPECT_NEAR (strongestHz, harmonic * fundamentalHz, 0.5);
            EXPECT_NEAR (strongestHz, expectedPeakHz, 0.1 * expectedPeakHz);
        }
    }
}

TEST (FormantShift, LeavesFrameBitExactBelowTwentiethOfASemitone)
{
    const auto signal = makeVowel();

    for (const auto semitones : { 0.0f, 0.049f, -0.049f })
    {
        SCOPED_TRACE (semitones);
        FormantShift formant;
        formant.prepare (sampleRate, 2048, 2);
        formant.semitones = semitones;
        const auto input = analyseFrame (signal, 0, 1000, 2048);
        auto magnitudes = input.magnitudes;
        auto phases = input.phases;
        formant.process (magnitudes.data(), phases.data(), 1025, 0);
        EXPECT_EQ (magnitudes, input.magnitudes);
        EXPECT_EQ (phases, input.phases);
    }
}

TEST (FormantShift, NegativeShiftKeepsTheHighBand)
{
    // An octave down reads the envelope of bins beyond the last one for the top half of
    // the spectrum; the envelope holds its last value there, so noise keeps its treble.
    const auto input = makeNoise (signalSamples, 2, 0.3f, 99);

    for (const auto fftChoice : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (fftChoice);
        ProcessorFixture fixture (sampleRate);
        fixture.set (paramIds::fftSize, fftChoice);
        fixture.set (paramIds::formantEnable, 1.0f);
        fixture.set (paramIds::formantShift, -12.0f);
        fixture.prepare();
        const auto output = fixture.run (input);
        constexpr int start = 4 * 4096;

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (channel);
            EXPECT_NEAR (bandPowerDb (output, channel, sampleRate, 13000.0, 20000.0, start), bandPowerDb (input, channel, sampleRate, 13000.0, 20000.0, start), 2.0);
            EXPECT_NEAR (rmsDb (output, channel, start), rmsDb (input, channel, start), 2.0);
        }
    }
}


TEST (FormantShift, LifterAndTransformFollowTheFrameSize)
{
    // Prepared again at each size, as a frame-size switch does: the lifter keeps N / 30
    // quefrency bins and the even sequences go through a half-size complex transform.
    struct Case
    {
        int fftSize;
        int lifterLength;
    };

    const Case cases[] { { 4096, 136 }, { 1024, 34 }, { 2048, 68 } };
    FormantShift formant;
    formant.prepare (sampleRate, 2048, 2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fftSize);
        formant.prepare (sampleRate, c.fftSize, 2);
        EXPECT_EQ (formant.lifterLength, c.lifterLength);
        EXPECT_EQ (formant.fft->getSize(), c.fftSize / 2);
    }
}
