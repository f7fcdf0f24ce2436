/*
 * Checks a spectral stereo effect at two levels: whole audio buffers run through a processor
 * fixture, and single frames of magnitudes and phases handed straight to the effect class. The
 * audio tests build a fresh fixture for each case, set its parameters, run an input and skip the
 * start of the output, where frames are still incomplete. When output is compared with input
 * sample by sample, the output is read one frame size later, because the processing delays it by
 * that much. Width 0.5 is the neutral point: lower values pull the channels together, higher ones
 * push them apart, and the mode decides how.
 */
#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "effects/SpectralStereo.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftSize = 2048;
// A real transform of 2048 samples has 1025 distinct bins, 0 Hz and half the sample rate included.
// Neighbouring bins are 48000 / 2048 = 23.4375 Hz apart.
constexpr int numBins = fftSize / 2 + 1;
constexpr int blockSize = 512;
constexpr float widthMode = 0.0f;     // "stereoMode" choices
constexpr float scatterMode = 1.0f;

/** A processor with the stereo effect on in the given mode and width. */
std::unique_ptr<ProcessorFixture> makeStereoFixture (float mode, float width, int block = blockSize)
{
    // The caller owns the fixture and may set more parameters before run. Tests that go on to
    // change the frame size call prepare again after setting it.
    auto fixture = std::make_unique<ProcessorFixture> (sampleRate, block);
    fixture->set (paramIds::stereoEnable, 1.0f);
    fixture->set (paramIds::stereoMode, mode);
    fixture->set (paramIds::stereoWidth, width);
    return fixture;
}

/** Two channels that share nothing: independent seeded noise. */
Buffer independentNoise (int numSamples)
{
    // The arguments are fixed apart from the length, so a test can call this for several cases and
    // compare like with like.
    return makeNoise (numSamples, 2, 0.25f, 31);
}

/** Phase in radians of the component at frequencyHz of one channel: x = A cos (w t + phase). */
double phaseAt (const Buffer& buffer, int channel, double frequencyHz, int start, int length)
{
    // Correlates the signal with a cosine and a sine. For A cos (w t + p) the sums come to N A / 2
    // times cos p and -sin p, which is why the quadrature is negated before atan2. The leftover
    // terms at twice the frequency cancel only over whole cycles, so pick a length that holds a
    // whole number of them.
    double inPhase = 0.0;
    double quadrature = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Time counts from the start of the buffer, not of the measured range, so phases taken
        // from different channels or ranges share one origin and can be subtracted.
        const auto t = (start + i) / sampleRate;
        const auto x = buffer.getSample (channel, start + i);
        inPhase += x * std::cos (2.0 * juce::MathConstants<double>::pi * frequencyHz * t);
        quadrature += x * std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * t);
    }

    return std::atan2 (-quadrature, inPhase);
}

double wrapRadians (double x)
{
    // Brings an angle into -pi to pi. The difference of two atan2 results can lie up to a full
    // turn away: 6.0 becomes about -0.283.
    return std::remainder (x, 2.0 * juce::MathConstants<double>::pi);
}

// One channel's spectrum for one hop in polar form, one entry per bin in each vector. The effect
// rewrites both vectors in place, so a test that needs the old values must build the frame again.
struct Frame
{
    std::vector<float> magnitudes;
    std::vector<float> phases;
};

Frame constantFrame (float magnitude, float phase)
{
    // The round brackets matter: they select the vector constructor taking a count and a value,
    // giving numBins equal entries. With every bin alike, differences between bins after
    // processing come from the effect alone.
    return { std::vector<float> (numBins, magnitude), std::vector<float> (numBins, phase) };
}

void processFrame (SpectralStereo& stereo, Frame& frame, int channel)
{
    // Goes through the entry point for one channel at a time, which takes a channel index;
    // processHop uses the one that sees both channels together.
    stereo.process (frame.magnitudes.data(), frame.phases.data(), numBins, channel);
}

/** Both channels' frames of one hop, as the frame engine hands them over. */
void processHop (SpectralStereo& stereo, Frame& left, Frame& right)
{
    stereo.processPair (left.magnitudes.data(), left.phases.data(), right.magnitudes.data(), right.phases.data(), numBins);
}

constexpr int settledStart = 2 * fftSize;   // every output sample here is made of complete frames
} // namespace

TEST (SpectralStereo, NeutralWidthLeavesBothChannelsUnchangedInBothModes)
{
    const auto input = independentNoise (24000);
    // Leaves room for the later start of the output slice: 24000 - 4096 - 2048 = 17856 samples, so
    // that slice runs from 6144 exactly to the end of the buffer.
    const auto length = input.getNumSamples() - settledStart - fftSize;

    for (const auto mode : { widthMode, scatterMode })
    {
        SCOPED_TRACE (mode == widthMode ? "Width" : "Scatter");
        auto fixture = makeStereoFixture (mode, 0.5f);
        const auto output = fixture->run (input);

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE ("channel " + std::to_string (channel));
            // Input sample n comes out at n + fftSize, hence the two different starts. Without the
            // shift even an untouched signal would fail to null.
            EXPECT_LT (nullDepthDb (slice (output, channel, settledStart + fftSize, length), slice (input, channel, settledStart, length), 0),
                       -100.0f);
        }
    }
}

TEST (SpectralStereo, ZeroWidthGivesTwoIdenticalChannels)
{
    // Left a tone, right noise: nothing in common, yet both outputs must be the same mono signal.
    const auto toneHz = binFrequency (64, fftSize, sampleRate);   // 1500 Hz, on a bin
    auto input = makeSine (toneHz, sampleRate, 24000, 2, 0.5f);
    const auto noise = makeNoise (24000, 1, 0.1f, 32);
    // Replaces the tone that makeSine also wrote to channel 1, so the tone is left on channel 0
    // only.
    input.copyFrom (1, 0, noise, 0, 0, input.getNumSamples());

    // Nothing is taken off for the delay here: both slices compared below come from the output and
    // are late by the same amount.
    const auto length = input.getNumSamples() - settledStart;

    for (const auto mode : { widthMode, scatterMode })
    {
        SCOPED_TRACE (mode == widthMode ? "Width" : "Scatter");
        auto fixture = makeStereoFixture (mode, 0.0f);
        const auto output = fixture->run (input);
        const auto left = slice (output, 0, settledStart, length);
        const auto right = slice (output, 1, settledStart, length);

        EXPECT_LT (nullDepthDb (right, left, 0), -100.0f);
        // Two silent channels would also be identical, so this makes sure that a signal really
        // came through.
        EXPECT_GT (rmsDb (left, 0), -20.0f);
    }

    // "Width" narrows to the mid, the complex mean of the two channels: the tone, only on
    // the left, sits 6 dB down in both outputs.
    auto fixture = makeStereoFixture (widthMode, 0.0f);
    const auto output = fixture->run (input);
    const auto inputLevel = bandLevelDb (input, 0, sampleRate, toneHz, settledStart, length);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (bandLevelDb (output, channel, sampleRate, toneHz, settledStart, length) - inputLevel, -6.02, 0.5);
}

TEST (SpectralStereo, NarrowingFoldsBothChannelsTowardTheirMid)
{
    // A tone on each side: with w = 2 x width, each output keeps (1 + w) / 2 of its own
    // side's tone and takes (1 - w) / 2 of the other's, so width 0 gives both tones in both
    // outputs at half their level, and a narrower image moves each source toward the centre.
    // 1 kHz lies between bins at every frame size, 1.5 kHz on one.
    constexpr double leftHz = 1000.0;
    constexpr double rightHz = 1500.0;
    // 72000 samples leave a long stretch to measure even at the largest frame size, where the
    // first 3 x 4096 = 12288 are skipped.
    const auto numSamples = static_cast<int> (sampleRate * 1.5);
    auto input = makeSine (leftHz, sampleRate, numSamples, 2, 0.5f);
    input.copyFrom (1, 0, makeSine (rightHz, sampleRate, numSamples, 1, 0.5f), 0, 0, numSamples);

    for (const auto frameSize : { 1024, 2048, 4096 })
    {
        for (const auto width : { 0.0f, 0.1f, 0.25f, 0.4f })
        {
            SCOPED_TRACE (juce::String (frameSize) + ", width " + juce::String (width));
            auto fixture = makeStereoFixture (widthMode, width);
            fixture->set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (frameSize)));
            // The fixture was built before the frame size changed, so it is prepared again with
            // the new value before any audio runs.
            fixture->prepare();
            const auto output = fixture->run (input);

            const auto w = 2.0 * width;
            // At width 0.25, w is 0.5: the own side's tone is weighted 0.75, about -2.5 dB, and
            // the other's 0.25, about -12 dB. At width 0 both weights are 0.5, about -6 dB.
            const auto ownDb = gainToDb ((1.0 + w) / 2.0);
            const auto otherDb = gainToDb ((1.0 - w) / 2.0);
            const auto start = 3 * frameSize;
            const auto leftInDb = bandLevelDb (input, 0, sampleRate, leftHz, start);
            const auto rightInDb = bandLevelDb (input, 1, sampleRate, rightHz, start);

            // Each tone is present in one input channel only, so its level in an output, relative
            // to that input, gives the mixing weight directly. Levels of steady tones need no
            // correction for the delay.
            EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, leftHz, start) - leftInDb, ownDb, 0.3);
            EXPECT_NEAR (bandLevelDb (output, 0, sampleRate, rightHz, start) - rightInDb, otherDb, 0.3);
            EXPECT_NEAR (bandLevelDb (output, 1, sampleRate, leftHz, start) - leftInDb, otherDb, 0.3);
            EXPECT_NEAR (bandLevelDb (output, 1, sampleRate, rightHz, start) - rightInDb, ownDb, 0.3);
        }
    }
}

TEST (SpectralStereo, NarrowingScalesTheSideExactlyAndLeavesCommonContentAlone)
{
    // Mid and side: what both channels share passes untouched, drums included, and the
    // difference of the two outputs is the input's difference scaled by 2 x width, even
    // for noise that nothing could foresee.
    constexpr int numSamples = 36000;
    // Both channels carry the same hits, and the two weights (1 + w) / 2 and (1 - w) / 2 add up to
    // 1, so the expected output is the input itself at every width in the list.
    const auto drums = makeDrumHits (sampleRate, numSamples, 2, 5).audio;
    const auto noise = independentNoise (numSamples);
    const auto length = numSamples - settledStart - fftSize;

    for (const auto width : { 0.0f, 0.25f, 0.45f })
    {
        SCOPED_TRACE ("width " + juce::String (width));
        auto drumFixture = makeStereoFixture (widthMode, width);
        const auto drumOutput = drumFixture->run (drums);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (nullDepthDb (slice (drumOutput, channel, settledStart + fftSize, length), slice (drums, channel, settledStart, length), 0), -100.0f);

        auto noiseFixture = makeStereoFixture (widthMode, width);
        const auto noiseOutput = noiseFixture->run (noise);
        Buffer outputSide (1, length);
        Buffer expectedSide (1, length);

        for (int sample = 0; sample < length; ++sample)
        {
            // Left minus right leaves the own weight minus the other weight, which is w. With
            // inputs 0.2 and -0.2 at width 0.25 the outputs are 0.1 and -0.1, so their difference
            // 0.2 is half the input's 0.4.
            outputSide.setSample (0, sample, noiseOutput.getSample (0, settledStart + fftSize + sample) - noiseOutput.getSample (1, settledStart + fftSize + sample));
            expectedSide.setSample (0, sample, 2.0f * width * (noise.getSample (0, settledStart + sample) - noise.getSample (1, settledStart + sample)));
        }

        // At width 0 the expected side is pure silence and gives no level to measure a null
        // against, so the remaining side is checked as an absolute level instead.
        if (width > 0.0f)
            EXPECT_LT (nullDepthDb (outputSide, expectedSide, 0), -100.0f);
        else
            EXPECT_LT (rmsDb (outputSide, 0), -120.0f);
    }
}

TEST (SpectralStereo, NarrowingMixesTheTwoChannelsOfTheSameHop)
{
    // With w = 2 x width each output keeps (1 + w) / 2 of its own channel and takes (1 - w) / 2
    // of the other, of the same moment: width 0 is exactly the mid, whichever side a sound is
    // on, and however little one hop of it foretells the next (noise, drum hits, consonants).
    constexpr int numSamples = 60000;
    // A new audio buffer holds undefined samples until it is cleared, and the level check further
    // down relies on this side being exactly zero.
    const auto silence = [] (int n) { Buffer b (2, n); b.clear(); return b; };

    struct Case
    {
        const char* name;
        // Each function is called with the number of samples wanted and must return at least that
        // many. Only channel 0 of the result is used, so generators with one or two channels both
        // fit.
        std::function<Buffer (int)> left, right;
    };

    const Case cases[] {
        { "noise left only", [] (int n) { return independentNoise (n); }, silence },
        { "noise right only", silence, [] (int n) { return independentNoise (n); } },
        { "drums left only", [] (int n) { return makeDrumHits (sampleRate, n, 2, 5).audio; }, silence },
        { "drums right only", silence, [] (int n) { return makeDrumHits (sampleRate, n, 2, 5).audio; } },
        { "speech left only", [] (int n) { return makeSpeechLike (sampleRate, n); }, silence },
        { "speech right only", silence, [] (int n) { return makeSpeechLike (sampleRate, n); } },
        { "drums left, piano right", [] (int n) { return makeDrumHits (sampleRate, n, 2, 6).audio; },
                                     [] (int n) { return makePianoLike (sampleRate, n); } },
    };

    for (const auto& c : cases)
    {
        Buffer input (2, numSamples);
        input.copyFrom (0, 0, c.left (numSamples), 0, 0, numSamples);
        input.copyFrom (1, 0, c.right (numSamples), 0, 0, numSamples);

        for (const auto frameSize : { 1024, 2048, 4096 })
        {
            for (const auto width : { 0.0f, 0.25f })
            {
                SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (frameSize) + ", width " + juce::String (width));
                auto fixture = makeStereoFixture (widthMode, width);
                fixture->set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (frameSize)));
                fixture->prepare();
                const auto output = fixture->run (input);

                const auto w = 2.0f * width;
                const auto own = (1.0f + w) * 0.5f;
                const auto other = (1.0f - w) * 0.5f;
                const auto start = 2 * frameSize;
                // Both the skipped start and the delay grow with the frame size, so the length is
                // worked out for each: at 4096 it is 60000 - 8192 - 4096 = 47712 samples.
                const auto length = numSamples - start - frameSize;

                for (int channel = 0; channel < 2; ++channel)
                {
                    SCOPED_TRACE ("channel " + std::to_string (channel));
                    Buffer expected (1, length);
                    // Builds the expected mix from the undelayed input: the channel itself at the
                    // own weight, then 1 - channel, the opposite one, added at the other weight.
                    expected.copyFrom (0, 0, input.getReadPointer (channel, start), length, own);
                    expected.addFrom (0, 0, input, 1 - channel, start, length, other);
                    const auto played = slice (output, channel, start + frameSize, length);

                    EXPECT_LT (nullDepthDb (played, expected, 0), -60.0f);

                    // The weights, as levels: a one-sided sound at (1 + w) / 2 on its side and
                    // (1 - w) / 2 on the other (0.75 and 0.25 at width 0.25).
                    for (int source = 0; source < 2; ++source)
                    {
                        // Runs only when the side opposite the source is silent. With sound on
                        // both sides, as for drums against piano, the output level depends on both
                        // signals and no longer shows a single weight. The exact comparison with
                        // zero works because that side was cleared.
                        if (rms (input, 1 - source, start, length) == 0.0f)
                        {
                            EXPECT_NEAR (rmsDb (played, 0) - rmsDb (input, source, start, length),
                                         gainToDb (source == channel ? own : other), 0.5);
                        }
                    }
                }
            }
        }
    }
}

TEST (SpectralStereo, MonoStreamKeepsItsSoundWhenNarrowedAndItsLevelWhenWidened)
{
    const auto input = makeDrumHits (sampleRate, 36000, 1, 7).audio;
    const auto length = input.getNumSamples() - settledStart - fftSize;

    for (const auto width : { 0.0f, 0.25f, 1.0f })
    {
        SCOPED_TRACE ("width " + juce::String (width));
        // Built directly because the helper has no argument for the channel count. The mode is not
        // set, so the parameter's default applies.
        ProcessorFixture fixture (sampleRate, blockSize, 1);
        fixture.set (paramIds::stereoEnable, 1.0f);
        fixture.set (paramIds::stereoWidth, width);
        const auto output = fixture.run (input);
        ASSERT_EQ (output.getNumChannels(), 1);

        const auto played = slice (output, 0, settledStart + fftSize, length);
        const auto original = slice (input, 0, settledStart, length);

        // A lone channel has no side to narrow; widening only turns its phases.
        if (width < 0.5f)
            EXPECT_LT (nullDepthDb (played, original, 0), -100.0f);
        else
            EXPECT_NEAR (rmsDb (played, 0), rmsDb (original, 0), 0.5f);
    }
}

TEST (SpectralStereo, DisplayShowsTheNarrowedChannelZero)
{
    // The spectrogram's spectra are channel 0's frame before the chain and after all of it:
    // noise on the left alone, folded to the mid, is shown 6 dB down in every bin.
    Buffer input (2, 24000);
    // Clearing first keeps the right channel silent, since only channel 0 is filled below. The mid
    // of a bin is then half the left value, which gives the ratio 0.5.
    input.clear();
    input.copyFrom (0, 0, independentNoise (24000), 0, 0, 24000);
    auto fixture = makeStereoFixture (widthMode, 0.0f);
    fixture->run (input);

    auto& chain = fixture->processor->chain;
    // The run above has to come first, as it produces the spectra. The assertion ends the test
    // before the pointers are read if none were ready.
    ASSERT_TRUE (chain.takeDisplaySpectra());
    const auto* before = chain.getInputDisplaySpectrum();
    const auto* after = chain.getOutputDisplaySpectrum();

    for (const auto bin : { 3, 50, 400, 1000 })
    {
        SCOPED_TRACE ("bin " + std::to_string (bin));
        // The bin is a divisor in the next check, so an empty one must stop the test here.
        ASSERT_GT (before[bin], 0.0f);
        EXPECT_NEAR (after[bin] / before[bin], 0.5f, 1.0e-4f);
    }
}

TEST (SpectralStereo, FullWidthTurnsThePhasesApartByLogBin)
{
    struct Case
    {
        int bin;
    };

    // The expected angle between the channels grows with the bin number: 0.12 x log2 (17) is about
    // 0.49 radians, bin 64 gives about 0.72 and bin 400 about 1.04. All stay well below pi, so
    // wrapping the measured value cannot hide a turn.
    const Case cases[] { { 16 }, { 64 }, { 400 } };

    for (const auto& c : cases)
    {
        const auto toneHz = binFrequency (c.bin, fftSize, sampleRate);
        SCOPED_TRACE (std::to_string (toneHz) + " Hz");
        const auto input = makeSine (toneHz, sampleRate, 24000, 2, 0.5f);
        auto fixture = makeStereoFixture (widthMode, 1.0f);
        const auto output = fixture->run (input);

        // Channel 1 turns forward and channel 0 back by 0.06 log2 (bin + 1) each.
        const auto expected = 2.0 * 0.06 * std::log2 (c.bin + 1.0);
        // This is 16384 samples, eight frames. A tone centred on bin k makes k whole cycles per
        // frame, so phaseAt sums over complete cycles.
        const auto length = 16 * fftSize / 2;
        // Both phases come from the same output range, so the processing delay shifts them equally
        // and drops out of the difference.
        const auto measured = wrapRadians (phaseAt (output, 1, toneHz, settledStart, length) - phaseAt (output, 0, toneHz, settledStart, length));

        EXPECT_NEAR (measured, expected, 0.01);

        // Identical channels have nothing to spread: each keeps the input's level.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (rmsDb (output, channel, settledStart, length), rmsDb (input, channel, settledStart, length), 0.1);
    }
}

TEST (SpectralStereo, FullScatterSplitsTheBinsSoTheSumIsTheInput)
{
    const auto input = makeNoise (24000, 2, 0.25f, 33, true);
    auto fixture = makeStereoFixture (scatterMode, 1.0f);
    const auto output = fixture->run (input);
    const auto length = input.getNumSamples() - settledStart - fftSize;

    Buffer sum (1, length);
    // The channels hold complementary sets of bins, so adding them puts the spectrum together
    // again. One input channel can serve as the reference only because both carry the same noise.
    sum.copyFrom (0, 0, output, 0, settledStart + fftSize, length);
    sum.addFrom (0, 0, output, 1, settledStart + fftSize, length);
    const auto reference = slice (input, 0, settledStart, length);

    EXPECT_LT (nullDepthDb (sum, reference, 0), -90.0f);

    // Neither channel alone is the input: the bins really went apart.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (nullDepthDb (slice (output, channel, settledStart + fftSize, length), reference, 0), -10.0f);
}

TEST (SpectralStereo, OutputDoesNotDependOnTheBlockSize)
{
    struct Case
    {
        const char* name;
        float mode;
        float width;
    };

    // Each mode is run on both sides of the neutral width 0.5, so pulling together and pushing
    // apart are both covered.
    const Case cases[] {
        { "Width widening", widthMode, 0.85f },
        { "Width narrowing", widthMode, 0.2f },
        { "Scatter pulling together", scatterMode, 0.15f },
        { "Scatter splitting", scatterMode, 0.9f },
    };

    const auto input = independentNoise (12000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto referenceFixture = makeStereoFixture (c.mode, c.width);
        const auto reference = referenceFixture->run (input);

        // The sizes go from a single sample, through 37, which does not divide the frame size, to
        // 4096, which is two whole frames in one call. The reference uses the default of 512.
        // Outputs are compared without skipping the start, so the delay must match as well.
        for (const auto block : { 1, 37, 1000, 4096 })
        {
            SCOPED_TRACE ("block " + std::to_string (block));
            auto fixture = makeStereoFixture (c.mode, c.width, block);
            const auto output = fixture->run (input);

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_LT (maxDifference (output, channel, reference, channel), 1.0e-6f);
        }
    }
}

TEST (SpectralStereo, FrameRulesAtTheEdges)
{
    {
        SCOPED_TRACE ("a spread that would go negative gives 0");
        SpectralStereo stereo;
        stereo.prepare (sampleRate, fftSize, 2);
        stereo.width = 1.0f;
        auto left = constantFrame (4.0f, 0.0f);
        auto right = constantFrame (1.0f, 0.0f);
        processHop (stereo, left, right);   // mid 2.5: (1 - 2.5) x 2 + 2.5 = -0.5
        EXPECT_EQ (right.magnitudes[10], 0.0f);
        // The integer division gives bin 1023, where log2 (1024) is exactly 10 and the turn is 0.6
        // radians. Bin 0 gives log2 (1) = 0, so its phase must stay exactly as it was.
        EXPECT_NEAR (right.phases[2047 / 2], 0.06f * std::log2 (1024.0f), 1.0e-5f);
        EXPECT_EQ (right.phases[0], 0.0f);
    }

    {
        SCOPED_TRACE ("Scatter 0.25 moves channel 1 halfway, phase along the shorter arc");
        SpectralStereo stereo;
        stereo.prepare (sampleRate, fftSize, 2);
        stereo.mode = 1;
        stereo.width = 0.25f;
        auto left = constantFrame (2.0f, 3.0f);
        auto right = constantFrame (1.0f, -3.0f);
        // The share moved is 1 - 2 x 0.25 = 0.5, so the right magnitude goes from 1 to 1.5. The
        // phases 3 and -3 are only about 0.283 apart across pi, and halfway along that arc is pi;
        // a plain average would give 0, the opposite direction.
        processHop (stereo, left, right);
        EXPECT_EQ (left.magnitudes[5], 2.0f);
        EXPECT_NEAR (right.magnitudes[5], 1.5f, 1.0e-6f);
        // Pi and -pi are the same angle, so the sign is dropped after wrapping.
        EXPECT_NEAR (std::abs (effectHelpers::wrapPhase (right.phases[5])), effectHelpers::pi, 1.0e-5f);
    }

    {
        SCOPED_TRACE ("Scatter 1: channel 0 keeps the odd bins, channel 1 the even ones");
        SpectralStereo stereo;
        stereo.prepare (sampleRate, fftSize, 2);
        stereo.mode = 1;
        stereo.width = 1.0f;
        auto left = constantFrame (1.0f, 0.5f);
        auto right = constantFrame (1.0f, 0.5f);
        processHop (stereo, left, right);

        for (int bin = 0; bin < 6; ++bin)
        {
            // The kept bins must hold their magnitude of 1 and the others be exactly 0, with no
            // partial share left in either channel.
            EXPECT_EQ (left.magnitudes[(size_t) bin], bin % 2 == 1 ? 1.0f : 0.0f);
            EXPECT_EQ (right.magnitudes[(size_t) bin], bin % 2 == 0 ? 1.0f : 0.0f);
        }
    }

    {
        SCOPED_TRACE ("an unknown mode and a channel above 1 change nothing");
        SpectralStereo stereo;
        stereo.prepare (sampleRate, fftSize, 2);
        // Width 0 is the strongest narrowing, so if the effect did act on this channel or mode,
        // the change would be large.
        stereo.width = 0.0f;
        auto third = constantFrame (1.0f, 0.5f);
        processFrame (stereo, third, 2);
        EXPECT_EQ (third.magnitudes, constantFrame (1.0f, 0.5f).magnitudes);

        stereo.mode = 2;
        // The two frames differ in magnitude and phase, so folding or pulling the right one toward
        // the left would show up. The vector comparisons below cover every bin.
        auto left = constantFrame (3.0f, 0.0f);
        auto right = constantFrame (1.0f, 1.0f);
        processHop (stereo, left, right);
        EXPECT_EQ (right.magnitudes, constantFrame (1.0f, 1.0f).magnitudes);
        EXPECT_EQ (right.phases, constantFrame (1.0f, 1.0f).phases);
    }
}

