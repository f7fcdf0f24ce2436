/*
 * Measures the filter against the product of a first-order high-pass and a first-order low-pass.
 * Some tests send noise or tones through the whole processor and compare levels once latency and
 * start-up have passed; others call prepare and process on a bare filter and read single bins. The
 * expected values share one gain formula, which is combined over three bins where a windowed tone
 * is measured. Two more concerns are the open state, in which no table is built, and the
 * rebuilding of the table after a new frame size or sample rate.
 */
#include "TestSupport.h"
#include "effects/SpectralFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int defaultFftSize = 2048;
constexpr float toneAmplitude = 0.25f;

/** Magnitude response of a first-order high-pass at lowCutHz times a first-order low-pass at highCutHz. */
double bandPassGain (double frequencyHz, double lowCutHz, double highCutHz)
{
    // At a corner the ratio is 1 and that factor is 1 / sqrt (2), or -3.01 dB. For 1000 Hz with
    // corners at 1000 and 20000 Hz, a is 1 and b is 0.05, which gives about 0.706. At 0 Hz the
    // result is 0, and a corner of 0 Hz would divide by zero.
    const auto a = frequencyHz / lowCutHz;
    const auto b = frequencyHz / highCutHz;
    return a / std::sqrt (1.0 + a * a) / std::sqrt (1.0 + b * b);
}

double bandPassDb (double frequencyHz, double lowCutHz, double highCutHz)
{
    return gainToDb (bandPassGain (frequencyHz, lowCutHz, highCutHz));
}

/** Steady gain in dB of a tone on bin `bin`, whose window spreads it over its two neighbours. */
double expectedToneDb (int bin, int fftSize, double rate, double lowCutHz, double highCutHz)
{
    // The gain at the tone's own frequency is not enough, since the filter weighs the neighbouring
    // bins differently. On a low slope this matters: for bin 5 under a 1000 Hz low cut the three
    // gains are about 0.093, 0.116 and 0.139.
    const auto binHz = rate / fftSize;
    return gainToDb (binCentredToneGain (bandPassGain ((bin - 1) * binHz, lowCutHz, highCutHz),
                                         bandPassGain (bin * binHz, lowCutHz, highCutHz),
                                         bandPassGain ((bin + 1) * binHz, lowCutHz, highCutHz)));
}

/** Welch estimate of the power transfer from input to output, in dB at each frequency: Hann
    segments of segmentLength samples with half overlap, output segments taken `latency` samples
    later, power summed over all segments and over the bins within +-bandBins of the frequency. */
std::vector<double> welchTransferDb (const Buffer& input, const Buffer& output, int channel, int latency, int start, int length,
                                     double rate, const std::vector<double>& frequenciesHz, int segmentLength)
{
    constexpr int bandBins = 1;
    // The transform takes the power of two, so segmentLength has to be one: 4096 gives order 12.
    const auto order = static_cast<int> (std::lround (std::log2 (segmentLength)));
    juce::dsp::FFT fft (order);
    std::vector<float> window ((size_t) segmentLength);
    // The window is left unnormalised because its gain is the same for input and output and
    // cancels in the ratio.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) segmentLength,
                                                              juce::dsp::WindowingFunction<float>::hann, false);

    std::vector<double> inputPower (frequenciesHz.size(), 0.0);
    std::vector<double> outputPower (frequenciesHz.size(), 0.0);
    // The transform works in place and needs twice the segment length, although only the first
    // half is filled with samples.
    std::vector<float> work ((size_t) (2 * segmentLength));

    const auto accumulate = [&] (const Buffer& signal, int segmentStart, std::vector<double>& power)
    {
        // The previous transform left its results here; the upper half is not overwritten by the
        // samples and has to be cleared.
        std::fill (work.begin(), work.end(), 0.0f);

        for (int i = 0; i < segmentLength; ++i)
            work[(size_t) i] = window[(size_t) i] * signal.getSample (channel, segmentStart + i);

        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        for (size_t f = 0; f < frequenciesHz.size(); ++f)
        {
            // With 4096 samples at 48 kHz a bin is 11.7 Hz wide, so 1000 Hz falls at 85.3 and bins
            // 84 to 86 are summed. A frequency that rounds to bin 0 would make the first index
            // negative.
            const auto centre = static_cast<int> (std::lround (frequenciesHz[f] * segmentLength / rate));

            for (int bin = centre - bandBins; bin <= centre + bandBins; ++bin)
                power[f] += static_cast<double> (work[(size_t) bin]) * work[(size_t) bin];
        }
    };

    // Only whole segments are used. The output is read `latency` samples further on, so the caller
    // must keep start + length + latency within the signal.
    for (int segmentStart = start; segmentStart + segmentLength <= start + length; segmentStart += segmentLength / 2)
    {
        accumulate (input, segmentStart, inputPower);
        accumulate (output, segmentStart + latency, outputPower);
    }

    std::vector<double> transferDb;

    // Power is summed before dividing, so segments in which the noise happens to be weak do not
    // distort the result. The input must hold some power at each frequency.
    for (size_t f = 0; f < frequenciesHz.size(); ++f)
        transferDb.push_back (10.0 * std::log10 (outputPower[f] / inputPower[f]));

    return transferDb;
}

ProcessorFixture makeFilterFixture (int fftSize, float lowCutHz, float highCutHz)
{
    ProcessorFixture fixture (sampleRate, 512);
    // This parameter is a choice, so it takes the position of the frame size in the list and not
    // the number of samples.
    fixture.set ("fftSize", static_cast<float> (fftSizeChoiceIndex (fftSize)));
    fixture.set ("filterEnable", 1.0f);
    fixture.set ("filterLowCut", lowCutHz);
    fixture.set ("filterHighCut", highCutHz);
    fixture.prepare();
    return fixture;
}
} // namespace

TEST (SpectralFilter, FollowsFirstOrderCutsOnWhiteNoise)
{
    struct Case
    {
        const char* name;
        float lowCutHz;
        float highCutHz;
        std::vector<double> frequenciesHz;
    };

    const Case cases[] {
        { "low cut at 1000 Hz", 1000.0f, 20000.0f, { 250.0, 500.0, 1000.0, 2000.0, 5000.0, 12000.0 } },
        { "high cut at 2000 Hz", 20.0f, 2000.0f, { 200.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 } },
        { "band from 200 to 5000 Hz", 200.0f, 5000.0f, { 150.0, 200.0, 400.0, 1000.0, 5000.0, 10000.0, 20000.0 } },
    };

    const auto numSamples = static_cast<int> (sampleRate * 3.0);
    // The fixed seed gives the same noise on each run, so the tolerance below never meets an
    // unlucky signal.
    const auto input = makeNoise (numSamples, 2, 0.25f, 20240601);
    constexpr int segmentLength = 4096;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeFilterFixture (defaultFftSize, c.lowCutHz, c.highCutHz);
        const auto output = fixture.run (input);
        ASSERT_TRUE (allFinite (output));

        // The corners as the parameters hold them after normalisation.
        const auto lowCutHz = static_cast<double> (fixture.processor->spectralFilter.lowCut);
        const auto highCutHz = static_cast<double> (fixture.processor->spectralFilter.highCut);
        const auto start = 2 * defaultFftSize;
        // The length leaves out the skipped start and one latency at the end: 144000 - 4096 - 2048
        // = 137856 samples, so the delayed output segments stop at or before the last sample. This
        // gives 66 overlapping segments.
        const auto measured = welchTransferDb (input, output, 0, defaultFftSize, start, numSamples - start - defaultFftSize,
                                               sampleRate, c.frequenciesHz, segmentLength);

        for (size_t f = 0; f < c.frequenciesHz.size(); ++f)
            EXPECT_NEAR (measured[f], bandPassDb (c.frequenciesHz[f], lowCutHz, highCutHz), 0.3) << c.frequenciesHz[f] << " Hz";
    }
}

TEST (SpectralFilter, CutsBinCentredTonesByTheFirstOrderResponse)
{
    struct Case
    {
        const char* name;
        float lowCutHz;
        float highCutHz;
        int bin;            // 23.4375 Hz bins
        double nominalDb;   // the response at the bin's frequency, for a readable table
    };

    const Case cases[] {
        { "1008 Hz at a 1000 Hz low cut", 1000.0f, 20000.0f, 43, -3.01 },
        { "117 Hz at a 1000 Hz low cut", 1000.0f, 20000.0f, 5, -18.66 },
        { "4008 Hz at a 1000 Hz low cut", 1000.0f, 20000.0f, 171, -0.41 },
        { "1992 Hz at a 2000 Hz high cut", 20.0f, 2000.0f, 85, -3.00 },
        { "9984 Hz at a 2000 Hz high cut", 20.0f, 2000.0f, 426, -14.14 },
        { "492 Hz in a 200 to 5000 Hz band", 200.0f, 5000.0f, 21, -0.71 },
    };

    const auto numSamples = static_cast<int> (sampleRate * 0.75);
    // Level is measured from 0.4 s on, well after the latency of 2048 samples, about 43 ms. A
    // steady tone has the same RMS wherever it is cut, so input and output need no alignment.
    const auto tailStart = static_cast<int> (sampleRate * 0.4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fixture = makeFilterFixture (defaultFftSize, c.lowCutHz, c.highCutHz);
        const auto input = makeSine (binFrequency (c.bin, defaultFftSize, sampleRate), sampleRate, numSamples, 2, toneAmplitude);
        const auto output = fixture.run (input);

        // The corners as the parameters hold them after normalisation.
        const auto lowCutHz = static_cast<double> (fixture.processor->spectralFilter.lowCut);
        const auto highCutHz = static_cast<double> (fixture.processor->spectralFilter.highCut);
        const auto expectedDb = expectedToneDb (c.bin, defaultFftSize, sampleRate, lowCutHz, highCutHz);
        // Ties the readable number in the table to the formula, and stops the case if the
        // parameters hold corners too far from those requested. It looks at one bin, whereas
        // expectedDb includes the neighbours.
        ASSERT_NEAR (bandPassDb (binFrequency (c.bin, defaultFftSize, sampleRate), lowCutHz, highCutHz), c.nominalDb, 0.05);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (rmsDb (output, channel, tailStart) - rmsDb (input, channel, tailStart), expectedDb, 0.05) << "channel " << channel;
    }
}

TEST (SpectralFilter, PassesSoundUnchangedAtTheWidestCorners)
{
    // At its defaults the filter is open; the corner formula alone would take 3 dB off 20 kHz.
    const auto numSamples = static_cast<int> (sampleRate * 0.75);
    const auto tailStart = static_cast<int> (sampleRate * 0.4);
    const auto toneHz = binFrequency (853, defaultFftSize, sampleRate);   // 19992 Hz
    const auto input = makeSine (toneHz, sampleRate, numSamples, 2, toneAmplitude);

    auto open = makeFilterFixture (defaultFftSize, 20.0f, 20000.0f);
    const auto openOutput = open.run (input);
    // Subtracting the input delayed by one frame must leave almost nothing, which checks level,
    // phase and latency together, where an RMS comparison would see level alone.
    EXPECT_LT (nullDepthDb (openOutput, delayed (input, defaultFftSize), 0, 2 * defaultFftSize), -80.0f);
    EXPECT_EQ (open.processor->spectralFilter.tableBins, 0) << "the open filter builds no table";

    // One hertz more on the low cut is enough to leave the open state. The formula then applies
    // over the whole range, and this tone near the high corner drops by about 3 dB.
    auto nearlyOpen = makeFilterFixture (defaultFftSize, 21.0f, 20000.0f);
    const auto nearlyOpenOutput = nearlyOpen.run (input);
    EXPECT_NEAR (rmsDb (nearlyOpenOutput, 0, tailStart) - rmsDb (input, 0, tailStart),
                 expectedToneDb (853, defaultFftSize, sampleRate, nearlyOpen.processor->spectralFilter.lowCut, 20000.0), 0.05);
}

TEST (SpectralFilter, OpensOnlyInsideTheWidestCorners)
{
    struct Case
    {
        float lowCutHz;
        float highCutHz;
        bool open;
    };

    // Both corners must be at their extremes for the filter to open. The third case misses by the
    // low cut alone and the fourth by the high cut alone, which places the limits between 20.5 and
    // 20.6 Hz and between 19998 and 19999 Hz. In the last case the corners are crossed, and the
    // formula must still hold.
    const Case cases[] {
        { 20.0f, 20000.0f, true },
        { 20.5f, 19999.0f, true },
        { 20.6f, 19999.0f, false },
        { 20.5f, 19998.0f, false },
        { 1000.0f, 500.0f, false },
    };

    constexpr int numBins = defaultFftSize / 2 + 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lowCutHz) + " to " + juce::String (c.highCutHz) + " Hz");
        SpectralFilter filter;
        filter.lowCut = c.lowCutHz;
        filter.highCut = c.highCutHz;
        filter.prepare (sampleRate, defaultFftSize, 2);

        std::vector<float> magnitudes ((size_t) numBins, 1.0f);
        std::vector<float> phases ((size_t) numBins, 0.5f);
        filter.process (magnitudes.data(), phases.data(), numBins, 0);

        // The formula would give 0 at 0 Hz, so this bin has to be an exception to it.
        EXPECT_EQ (magnitudes[0], 1.0f) << "bin 0 is never changed";
        EXPECT_TRUE (std::all_of (phases.begin(), phases.end(), [] (float p) { return p == 0.5f; }));

        if (c.open)
        {
            EXPECT_TRUE (std::all_of (magnitudes.begin(), magnitudes.end(), [] (float m) { return m == 1.0f; }));
            EXPECT_EQ (filter.tableBins, 0);
        }
        else
        {
            // Bin 1 and the last bin, at 23.4 Hz and 24 kHz, are the two ends of the range the
            // formula governs, so a table that starts or stops one bin off would show here.
            EXPECT_NEAR (magnitudes[1], bandPassGain (sampleRate / defaultFftSize, c.lowCutHz, c.highCutHz), 1.0e-5);
            EXPECT_NEAR (magnitudes[(size_t) numBins - 1], bandPassGain (sampleRate / 2.0, c.lowCutHz, c.highCutHz), 1.0e-5);
            EXPECT_EQ (filter.tableBins, numBins);
        }
    }
}

TEST (SpectralFilter, RebuildsTheWeightsForANewFrameSize)
{
    // 937.5 Hz lies on a bin at every frame size; weights left over from another frame size
    // would give it the response of another frequency.
    constexpr double toneHz = 937.5;
    constexpr float lowCutHz = 1000.0f;
    // It must be a multiple of the block length of 512, because the callback below compares it
    // with block starts for equality and would otherwise never change the size.
    const auto switchSample = 48 * 512;   // a block start, about 0.5 s in
    const auto numSamples = static_cast<int> (sampleRate * 1.5);
    const auto tailStart = static_cast<int> (sampleRate * 1.1);
    const auto input = makeSine (toneHz, sampleRate, numSamples, 2, toneAmplitude);

    for (const auto newFftSize : { 1024, 4096 })
    {
        SCOPED_TRACE (newFftSize);
        auto fixture = makeFilterFixture (defaultFftSize, lowCutHz, 20000.0f);
        const auto output = fixture.run (input, 0, [&] (int blockStart)
                                         {
                                             if (blockStart == switchSample)
                                                 fixture.set ("fftSize", static_cast<float> (fftSizeChoiceIndex (newFftSize)));
                                         });

        // Confirms that the switch took place; without it the old frame size could pass the level
        // check, as the tone suits both.
        ASSERT_EQ (fixture.processor->chain.fftSize, newFftSize);
        // The division comes out whole, so the cast loses nothing: bin 20 for 1024 samples and bin
        // 80 for 4096. With weights kept from 2048 samples, bin 80 would get the gain for 1875 Hz,
        // about -1.1 dB instead of -3.3 dB.
        const auto bin = static_cast<int> (toneHz * newFftSize / sampleRate);
        EXPECT_NEAR (rmsDb (output, 0, tailStart) - rmsDb (input, 0, tailStart),
                     expectedToneDb (bin, newFftSize, sampleRate, lowCutHz, 20000.0), 0.05);
    }
}

TEST (SpectralFilter, RebuildsTheWeightsAfterPrepareAtANewSampleRate)
{
    constexpr int numBins = defaultFftSize / 2 + 1;
    constexpr int bin = 40;
    // One filter serves both rates on purpose; a new one for each rate would have no old weights
    // to keep.
    SpectralFilter filter;
    filter.lowCut = 1000.0f;
    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> phases ((size_t) numBins, 0.0f);

    // Same bin count at both rates: only the preparation can mark the weights stale.
    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        filter.prepare (rate, defaultFftSize, 2);
        // The filter multiplies in place, so the ones must be restored or the second rate would be
        // measured on top of the first.
        std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
        filter.process (magnitudes.data(), phases.data(), numBins, 0);
        // Bin 40 is 937.5 Hz at 48 kHz but 861.3 Hz at 44.1 kHz, which is about -3.3 dB against
        // -3.7 dB. Old weights would therefore miss the tolerance by a wide margin.
        EXPECT_NEAR (gainToDb (magnitudes[(size_t) bin]), bandPassDb (bin * rate / defaultFftSize, 1000.0, 20000.0), 1.0e-3);
    }
}

