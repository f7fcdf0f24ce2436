#include "TestSupport.h"

#include "engine/ParameterIds.h"
#include "processor/OrvaneProcessor.h"

#include <gtest/gtest.h>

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
    // At half their level the drums keep the output under the safety limiter's ceiling: its
    // gain riding on peaks makes sub-sonic products of its own (about -48 dB here at full level).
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

TEST (SubsonicFilter, FadesInAndOutWithTheDownwardMoveAndLeavesTheRestAlone)
{
    // A 5 Hz swell under a 1 kHz tone, with a copy so faint (mix 0.01) that only the sub-sonic
    // filter it brings changes the sound. The harmonizer goes on at 1 s with its interval
    // swinging between an octave down and an octave up every 160 ms, as an LFO through zero
    // would, and off at 2.5 s. From a quarter second after it goes on the swell is gone, and
    // stays gone through the swings (the filter does not fade at the swing's rate); a second
    // after the last downward frame has left, it fades out and the swell is back at its level
    // (the output is the input one frame late, untouched). It fades in and out: no sample
    // steps further than the tone's own largest step allows.
    constexpr double swellHz = 5.0;
    constexpr float swellAmplitude = 0.5f;
    constexpr int frameSize = 2048;
    const auto second = static_cast<int> (sampleRate);
    const auto numSamples = static_cast<int> (5.5 * sampleRate);
    const auto onAt = second;
    const auto offAt = static_cast<int> (2.5 * sampleRate);
    const auto swingSamples = static_cast<int> (0.16 * sampleRate);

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
    const auto offAgain = offAt + frameSize + second + second / 10 + second / 4;
    EXPECT_NEAR (swellLevelDb (0, onAt - frameSize), inputSwellDb, 0.1);
    EXPECT_LT (swellLevelDb (onAt + second / 4, offAt), inputSwellDb - 40.0);
    EXPECT_NEAR (swellLevelDb (offAgain, numSamples - frameSize), inputSwellDb, 0.1);

    const auto toneStep = static_cast<float> (0.25 * 2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate);
    EXPECT_LT (maxStep (output, 0, frameSize), 1.2f * toneStep);
    EXPECT_LT (maxStep (output, 1, frameSize), 1.2f * toneStep);
}
