#include "TestSupport.h"

#include "engine/ParameterIds.h"
#include "engine/SpectralChain.h"
#include "engine/SubsonicFilter.h"
#include "processor/OrvaneProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;

/** Share of a channel's power below 10 Hz, in dB under the whole. */
double shareBelowTenHertzDb (const Buffer& output, int start)
{
    const auto length = output.getNumSamples() - start;
    return bandPowerDb (output, 0, sampleRate, 0.0, 10.0, start, length)
         - bandPowerDb (output, 0, sampleRate, 0.0, sampleRate, start, length);
}
} // namespace

TEST (SubsonicFilter, DownwardMovesPutNothingBelowTenHertz)
{
    // Moved down, the start of a kick or a piano note brings its low end into the sub-sonic
    // range. What reaches below 10 Hz stays at least 50 dB under the whole output, at every
    // frame size, for the "Sub Bass" settings, a two-octave shift and an octave-down copy.
    struct Setting
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
    };

    const Setting settings[] {
        { "Sub Bass", { { paramIds::shiftEnable, 1.0f }, { paramIds::shiftSemitones, -12.0f },
                        { paramIds::tiltEnable, 1.0f }, { paramIds::tiltAmount, -0.6f }, { paramIds::dryWet, 0.6f } } },
        { "shift -24", { { paramIds::shiftEnable, 1.0f }, { paramIds::shiftSemitones, -24.0f } } },
        { "harmonizer -12", { { paramIds::harmonizerEnable, 1.0f }, { paramIds::harmonizerInterval, -12.0f },
                              { paramIds::harmonizerMix, 1.0f } } },
    };

    constexpr double allowedShareDb = -50.0;
    const auto numSamples = static_cast<int> (3.0 * sampleRate);
    // At half their level the drums keep the output under the safety limiter's ceiling. With no
    // lookahead its gain drops within the first peak over the ceiling of each hit, which
    // leaves sub-sonic products of its own (-43 dB here at full level with "Sub Bass").
    auto drums = makeDrumHits (sampleRate, numSamples, 2, 7).audio;
    drums.applyGain (0.5f);
    const Buffer materials[] { drums, makePianoLike (sampleRate, numSamples) };
    const char* materialNames[] { "drums", "piano" };

    for (const auto& setting : settings)
    {
        for (size_t material = 0; material < std::size (materials); ++material)
        {
            for (const auto size : { 1024, 2048, 4096 })
            {
                SCOPED_TRACE (juce::String (setting.name) + ", " + materialNames[material] + ", " + juce::String (size));
                ProcessorFixture fixture (sampleRate, 512);
                fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (size)));

                for (const auto& [id, value] : setting.values)
                    fixture.set (id, value);

                fixture.prepare();
                const auto output = fixture.run (materials[material]);
                EXPECT_LT (shareBelowTenHertzDb (output, size), allowedShareDb);
            }
        }
    }
}

TEST (SubsonicFilter, EngagesAndReleasesWithTheDownwardMoveAndLeavesTheRestAlone)
{
    // A 5 Hz swell under a 1 kHz tone, with a copy so faint (mix 0.01) that only the sub-sonic
    // filter it brings changes the sound. The harmonizer goes on at 1 s with its interval
    // swinging between an octave down and an octave up every 160 ms, as an LFO through zero
    // would, and off at 2.5 s. Once the cutoff has glided up the swell is gone, and stays
    // gone through the swings (the filter does not release at the swing's rate); a second
    // after the last downward frame has left, the cutoff glides down, the filter fades out
    // and the swell is back at its level (the output is the input one frame late,
    // untouched). No sample steps further than the tone's own largest step allows.
    constexpr double swellHz = 5.0;
    constexpr float swellAmplitude = 0.5f;
    constexpr int frameSize = 2048;
    const auto second = static_cast<int> (sampleRate);
    const auto numSamples = static_cast<int> (5.5 * sampleRate);
    const auto onAt = second;
    const auto offAt = static_cast<int> (2.5 * sampleRate);
    const auto swingSamples = static_cast<int> (0.16 * sampleRate);
    const auto glideSamples = static_cast<int> (SubsonicFilter::glideSeconds * sampleRate);
    const auto fadeSamples = static_cast<int> (SubsonicFilter::fadeSeconds * sampleRate);

    auto input = makeSine (1000.0, sampleRate, numSamples, 2, 0.25f);

    for (int channel = 0; channel < 2; ++channel)
        for (int sample = 0; sample < numSamples; ++sample)
            input.addSample (channel, sample, swellAmplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * swellHz * sample / sampleRate)));

    ProcessorFixture fixture (sampleRate, 256);
    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (frameSize)));
    fixture.set (paramIds::harmonizerMix, 0.01f);
    fixture.prepare();

    const auto output = fixture.run (input, 256, [&] (int start)
    {
        const auto on = start >= onAt && start < offAt;
        fixture.set (paramIds::harmonizerEnable, on ? 1.0f : 0.0f);
        fixture.set (paramIds::harmonizerInterval, ((start - onAt) / swingSamples) % 2 == 0 ? -12.0f : 12.0f);
    });

    // Output sample t carries input sample t - frameSize.
    const auto swellLevelDb = [&] (int from, int to)
    {
        return bandPowerDb (output, 0, sampleRate, 2.0, 8.0, from + frameSize, to - from);
    };

    const auto inputSwellDb = bandPowerDb (input, 0, sampleRate, 2.0, 8.0, 0, onAt);
    const auto engaged = onAt + glideSamples;
    const auto released = offAt + frameSize + second + glideSamples + fadeSamples + second / 10;
    EXPECT_NEAR (swellLevelDb (0, onAt - frameSize), inputSwellDb, 0.1);
    EXPECT_LT (swellLevelDb (engaged, offAt), inputSwellDb - 40.0);
    EXPECT_NEAR (swellLevelDb (released, numSamples - frameSize), inputSwellDb, 0.1);

    const auto toneStep = static_cast<float> (0.25 * 2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate);
    EXPECT_LT (maxStep (output, 0, frameSize), 1.2f * toneStep);
    EXPECT_LT (maxStep (output, 1, frameSize), 1.2f * toneStep);
}

TEST (SubsonicFilter, EngagingAndReleasingKeepsLowNotesAtTheirLevel)
{
    // The harmonizer (an octave down, its copy at mix 0.01, too faint to count) goes on for
    // half a second every two and a half: each time the filter engages and, a second after,
    // releases. A low tone through it keeps its level, in every period, within 0.5 dB of its
    // level before the first engage: no dip as the filter comes and goes, at every dry/wet
    // (the filter acts on the mix, so dry and processed never cancel), also while the
    // dry/wet itself swings between 0 and 1 with the harmonizer on throughout. A crossfade
    // between filtered and unfiltered sound would dip 4.7 dB at 30 Hz halfway through.
    struct Case
    {
        double frequencyHz;
        float dryWet;
        bool swingDryWet;
    };

    const Case cases[] {
        { 30.0, 0.0f, false }, { 30.0, 0.25f, false }, { 30.0, 0.5f, false }, { 30.0, 1.0f, false },
        { 40.0, 0.0f, false }, { 40.0, 0.5f, false }, { 40.0, 1.0f, false },
        { 60.0, 0.0f, false }, { 60.0, 0.5f, false }, { 60.0, 1.0f, false },
        { 30.0, 0.0f, true }, { 40.0, 0.0f, true },
    };

    constexpr double allowedDb = 0.5;
    constexpr int frameSize = 2048;
    const auto second = static_cast<int> (sampleRate);
    const auto numSamples = static_cast<int> (9.0 * sampleRate);
    const auto firstOn = static_cast<int> (1.0 * sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequencyHz) + " Hz, dry/wet " + juce::String (c.dryWet) + (c.swingDryWet ? ", swinging" : ""));
        const auto input = makeSine (c.frequencyHz, sampleRate, numSamples, 2, 0.25f);
        ProcessorFixture fixture (sampleRate, 256);
        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (frameSize)));
        fixture.set (paramIds::harmonizerInterval, -12.0f);
        fixture.set (paramIds::harmonizerMix, 0.01f);
        fixture.set (paramIds::dryWet, c.dryWet);
        fixture.prepare();

        const auto output = fixture.run (input, 256, [&] (int start)
        {
            const auto seconds = (start - firstOn) / sampleRate;
            const auto inCycle = std::fmod (seconds, 2.5);

            if (c.swingDryWet)
            {
                fixture.set (paramIds::harmonizerEnable, 1.0f);
                fixture.set (paramIds::dryWet, seconds >= 0.0 && std::fmod (seconds, 1.6) < 0.8 ? 1.0f : 0.0f);
            }
            else
            {
                fixture.set (paramIds::harmonizerEnable, seconds >= 0.0 && inCycle < 0.5 ? 1.0f : 0.0f);
            }
        });

        const auto period = wholePeriodsWindow (c.frequencyHz, sampleRate, 1);
        const auto settled = frameSize + second / 5;
        const auto steadyDb = rmsDb (output, 0, settled, firstOn - settled);
        const auto levels = envelopeDb (output, 0, settled, numSamples - settled, period);
        const auto lowest = *std::min_element (levels.begin(), levels.end());
        const auto highest = *std::max_element (levels.begin(), levels.end());
        EXPECT_GT (lowest, steadyDb - allowedDb);
        EXPECT_LT (highest, steadyDb + allowedDb);
    }
}

TEST (SubsonicFilter, DryOnlyPassesTheInputUntouched)
{
    // At dry/wet 0 the output is the input one frame late, bit for bit, with an octave-down
    // shift and harmonizer on, at every frame size: the filter's cutoff follows the mix
    // down to 0. Turned to 0 from fully wet, the output is the input again once the
    // filter has glided down and faded out.
    const auto numSamples = static_cast<int> (3.0 * sampleRate);
    const Buffer materials[] { makeBassLine (sampleRate, numSamples), makePianoLike (sampleRate, numSamples),
                               makeDrumHits (sampleRate, numSamples, 2, 7).audio };
    const char* materialNames[] { "bass", "piano", "drums" };
    const auto turnedDryAt = 192 * 256;   // a block boundary, about 1 s in

    for (size_t material = 0; material < std::size (materials); ++material)
    {
        for (const auto size : { 1024, 2048, 4096 })
        {
            for (const auto turnedDry : { false, true })
            {
                SCOPED_TRACE (juce::String (materialNames[material]) + ", " + juce::String (size) + (turnedDry ? ", turned dry" : ""));
                ProcessorFixture fixture (sampleRate, 256);
                fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (size)));
                fixture.set (paramIds::shiftEnable, 1.0f);
                fixture.set (paramIds::shiftSemitones, -12.0f);
                fixture.set (paramIds::harmonizerEnable, 1.0f);
                fixture.set (paramIds::harmonizerInterval, -12.0f);
                fixture.set (paramIds::dryWet, turnedDry ? 1.0f : 0.0f);
                fixture.prepare();

                const auto output = fixture.run (materials[material], turnedDry ? 256 : 997, [&] (int start)
                {
                    fixture.set (paramIds::dryWet, turnedDry && start < turnedDryAt ? 1.0f : 0.0f);
                });

                const auto latency = fixture.processor->getLatencySamples();
                const auto from = turnedDry ? turnedDryAt + latency
                                                  + static_cast<int> ((SpectralChain::dryWetRampSeconds + SubsonicFilter::glideSeconds
                                                                       + SubsonicFilter::fadeSeconds) * sampleRate) + 1
                                            : 0;
                const auto reference = delayed (materials[material], latency);
                EXPECT_EQ (maxDifference (output, 0, reference, 0, from), 0.0f);
                EXPECT_EQ (maxDifference (output, 1, reference, 1, from), 0.0f);
            }
        }
    }
}

TEST (SubsonicFilter, OutputDoesNotDependOnTheHostBlockSize)
{
    // A shift stepped down and back and a dry/wet stepped between 0.2 and 1 engage, glide and
    // release the filter mid-stream; every block size gives the same output bit for bit.
    // The steps fall on block boundaries of every size tried (multiples of 64000).
    const auto input = makeBassLine (sampleRate, 6 * 64000);

    auto render = [&] (int blockSize)
    {
        ProcessorFixture fixture (sampleRate, 512);
        fixture.set (paramIds::shiftEnable, 1.0f);
        fixture.prepare();

        return fixture.run (input, blockSize, [&] (int start)
        {
            const auto step = start / 64000;
            fixture.set (paramIds::shiftSemitones, step == 1 || step == 4 ? -12.0f : 0.0f);
            fixture.set (paramIds::dryWet, step == 4 ? 0.2f : 1.0f);
        });
    };

    const auto reference = render (512);

    for (const auto blockSize : { 1, 64, 125, 1000, 8000 })
    {
        SCOPED_TRACE (blockSize);
        const auto output = render (blockSize);
        EXPECT_EQ (maxDifference (output, 0, reference, 0), 0.0f);
        EXPECT_EQ (maxDifference (output, 1, reference, 1), 0.0f);
    }
}

TEST (SubsonicFilter, HighPassesAtItsCutoffOnceEngaged)
{
    // Engaged at full strength: a fourth-order Butterworth at 20 Hz. At half strength (the
    // cutoff a dry/wet of 1/32 asks for) it is the same filter at 10 Hz.
    struct Case
    {
        float strength;
        double frequencyHz;
        double expectedDb;
    };

    const Case cases[] {
        { 1.0f, 10.0, -24.1 }, { 1.0f, 20.0, -3.01 }, { 1.0f, 30.0, -0.17 }, { 1.0f, 40.0, -0.02 }, { 1.0f, 100.0, 0.0 },
        { 0.5f, 5.0, -24.1 }, { 0.5f, 10.0, -3.01 }, { 0.5f, 20.0, -0.02 },
    };

    const auto numSamples = static_cast<int> (4.0 * sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequencyHz) + " Hz at strength " + juce::String (c.strength));
        SubsonicFilter filter;
        filter.prepare (sampleRate, 1, numSamples);
        filter.startAtStrengthNextTime();
        const std::vector<float> strengths ((size_t) numSamples, c.strength);
        auto audio = makeSine (c.frequencyHz, sampleRate, numSamples, 1, 0.5f);
        ASSERT_TRUE (filter.planRun (strengths.data(), numSamples));
        filter.process (0, audio.getWritePointer (0), numSamples);

        const auto measured = wholePeriodsWindow (c.frequencyHz, sampleRate, numSamples / 2);
        EXPECT_NEAR (rmsDb (audio, 0, numSamples - measured, measured) - gainToDb (0.5 / std::sqrt (2.0)), c.expectedDb, 0.05);
    }
}
