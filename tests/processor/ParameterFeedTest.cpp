#include "AllocationCounter.h"
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;

struct FeedFixture
{
    FeedFixture() : fixture (sampleRate, 256) {}

    /** Route r (0-based) from a source to a destination with an amount. */
    void route (int r, int source, int destination, float amount)
    {
        fixture.set (paramIds::modSrc[r], static_cast<float> (source));
        fixture.set (paramIds::modDst[r], static_cast<float> (destination));
        fixture.set (paramIds::modAmt[r], amount);
    }

    void feed() { processor.updateModulation (256); }

    ProcessorFixture fixture;
    OrvaneProcessor& processor = *fixture.processor;
};
} // namespace

TEST (ParameterFeed, RoutesToOneDestinationAddUp)
{
    FeedFixture one, two;
    one.fixture.set (paramIds::macro[0], 0.75f);
    two.fixture.set (paramIds::macro[0], 0.75f);
    one.fixture.set (paramIds::dryWet, 0.4f);
    two.fixture.set (paramIds::dryWet, 0.4f);

    one.route (0, modSourceMacro1, modDestDryWet, 0.5f);
    one.route (1, modSourceMacro1, modDestDryWet, 0.5f);
    two.route (0, modSourceMacro1, modDestDryWet, 1.0f);
    one.feed();
    two.feed();

    // Macro 1 at 0.75 is a source value of 0.5: 0.4 + 0.5 x 1 x span 1.
    EXPECT_FLOAT_EQ (one.processor.chain.dryWet, 0.9f);
    EXPECT_FLOAT_EQ (two.processor.chain.dryWet, 0.9f);
}

TEST (ParameterFeed, ClampsEveryDestinationToItsRange)
{
    struct Case
    {
        const char* name;
        int destination;
        float macroValue; // 0 gives a source of -1, 1 gives +1
        std::function<float (OrvaneProcessor&)> read;
        float expected;
    };

    const Case cases[] {
        { "shift down", modDestShift, 0.0f, [] (OrvaneProcessor& p) { return p.spectralShift.semitones; }, -24.0f },
        { "shift up", modDestShift, 1.0f, [] (OrvaneProcessor& p) { return p.spectralShift.semitones; }, 24.0f },
        { "ring frequency", modDestRingModFreq, 1.0f, [] (OrvaneProcessor& p) { return p.ringModulator.frequency; }, 5000.0f },
        { "ring frequency low", modDestRingModFreq, 0.0f, [] (OrvaneProcessor& p) { return p.ringModulator.frequency; }, 20.0f },
        { "blur", modDestBlur, 1.0f, [] (OrvaneProcessor& p) { return p.spectralBlur.decay; }, 0.99f },
        { "gate threshold", modDestGateThreshold, 1.0f, [] (OrvaneProcessor& p) { return p.spectralGate.thresholdDb; }, 0.0f },
        { "loop speed", modDestLoopSpeed, 0.0f, [] (OrvaneProcessor& p) { return p.freezeLooper.speed; }, -2.0f },
        { "filter high", modDestFilterHigh, 1.0f, [] (OrvaneProcessor& p) { return p.spectralFilter.highCut; }, 20000.0f },
        { "compressor ratio", modDestCompRatio, 1.0f, [] (OrvaneProcessor& p) { return p.spectralCompress.ratio; }, 20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FeedFixture feed;
        feed.fixture.set (paramIds::ringModFreq, 4000.0f);
        feed.fixture.set (paramIds::macro[0], c.macroValue);
        feed.route (0, modSourceMacro1, c.destination, 1.0f);
        feed.route (1, modSourceMacro1, c.destination, 1.0f);
        feed.feed();
        EXPECT_FLOAT_EQ (c.read (feed.processor), c.expected);
    }
}

TEST (ParameterFeed, NoneSourceOrDestinationChangesNothing)
{
    FeedFixture feed;
    feed.fixture.set (paramIds::macro[0], 1.0f);
    feed.route (0, modSourceNone, modDestDryWet, 1.0f);
    feed.route (1, modSourceMacro1, modDestNone, 1.0f);
    feed.fixture.set (paramIds::dryWet, 0.3f);
    feed.feed();
    EXPECT_FLOAT_EQ (feed.processor.chain.dryWet, 0.3f);
    EXPECT_EQ (feed.processor.modSlots[1].destination.load(), modDestNone);
    EXPECT_FLOAT_EQ (feed.processor.modSourceValues[modSourceMacro1].load(), 1.0f);
}

TEST (ParameterFeed, HeldMidiNoteSetsTheShiftBaseAndModulationAddsOnTop)
{
    FeedFixture feed;
    feed.fixture.set (paramIds::midiNoteToShift, 1.0f);
    feed.fixture.set (paramIds::shiftSemitones, -7.0f);
    feed.fixture.set (paramIds::macro[1], 0.75f);
    feed.route (0, modSourceMacro2, modDestShift, 0.25f);
    feed.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    feed.fixture.run (makeSine (440.0, sampleRate, 256));

    // 72 - 60 = 12, plus 0.5 x 0.25 x 48.
    EXPECT_FLOAT_EQ (feed.processor.spectralShift.semitones, 18.0f);
}

TEST (ParameterFeed, NonFiniteSourceValuesFallBackToTheParameter)
{
    FeedFixture feed;
    feed.fixture.set (paramIds::dryWet, 0.6f);
    feed.fixture.set (paramIds::lfo1Shape, static_cast<float> (ModLfo::smoothRandom));
    feed.route (0, modSourceLfo1, modDestDryWet, 1.0f);
    feed.route (1, modSourceLfo1, modDestRingModFreq, 1.0f);
    feed.processor.lfo1.randomPrevious = std::numeric_limits<float>::quiet_NaN();
    feed.processor.lfo1.randomNext = std::numeric_limits<float>::quiet_NaN();
    feed.feed();

    EXPECT_FLOAT_EQ (feed.processor.chain.dryWet, 0.6f);
    EXPECT_FLOAT_EQ (feed.processor.ringModulator.frequency, 440.0f);
}

TEST (ParameterFeed, DelayAndReverbClearEveryTimeTheyAreSwitchedOn)
{
    FeedFixture feed;
    auto& delay = feed.processor.spectralDelay;
    auto& reverb = feed.processor.spectralReverb;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        delay.channels[0].smoothedDelay = 12.0f;
        std::fill (reverb.channels[1].tailMagnitude.begin(), reverb.channels[1].tailMagnitude.end(), 1.0f);

        feed.fixture.set (paramIds::delayEnable, 1.0f);
        feed.fixture.set (paramIds::reverbEnable, 1.0f);
        feed.feed();
        EXPECT_EQ (delay.channels[0].smoothedDelay, -1.0f);
        EXPECT_TRUE (std::all_of (reverb.channels[1].tailMagnitude.begin(), reverb.channels[1].tailMagnitude.end(), [] (float x) { return x == 0.0f; }));
        EXPECT_FALSE (delay.bypassed);

        // Staying on does not clear again.
        delay.channels[0].smoothedDelay = 7.0f;
        feed.feed();
        EXPECT_EQ (delay.channels[0].smoothedDelay, 7.0f);

        feed.fixture.set (paramIds::delayEnable, 0.0f);
        feed.fixture.set (paramIds::reverbEnable, 0.0f);
        feed.feed();
        EXPECT_TRUE (delay.bypassed);
    }
}

TEST (ParameterFeed, DerivedValuesFollowTheirSettings)
{
    FeedFixture feed;
    feed.fixture.set (paramIds::compressRatio, 1.0f);
    feed.fixture.set (paramIds::compressThreshold, -40.0f);
    feed.fixture.set (paramIds::tiltAmount, 0.5f);
    feed.fixture.set (paramIds::freezeActive, 0.0f);
    feed.processor.spectralTilt.dirty = false;
    feed.feed();

    EXPECT_EQ (feed.processor.spectralCompress.exponent, 0.0f);
    EXPECT_NEAR (feed.processor.spectralCompress.thresholdLinear, 0.01f, 1.0e-7f);
    EXPECT_TRUE (feed.processor.spectralTilt.dirty);
    EXPECT_FALSE (feed.processor.spectralFreeze.bypassed);
    EXPECT_FALSE (feed.processor.freezeLooper.bypassed);
    EXPECT_TRUE (feed.processor.spectralShift.bypassed);

    // An unchanged tilt does not mark the table again.
    feed.processor.spectralTilt.dirty = false;
    feed.feed();
    EXPECT_FALSE (feed.processor.spectralTilt.dirty);

    feed.fixture.set (paramIds::duckerEnable, 1.0f);
    feed.feed();
    EXPECT_TRUE (feed.processor.chain.sidechainActive);
    feed.fixture.set (paramIds::duckerEnable, 0.0f);
    feed.feed();
    EXPECT_FALSE (feed.processor.chain.sidechainActive);
}

TEST (ParameterFeed, AnLfoOnDryWetModulatesTheLevelAtItsRate)
{
    // The wet path holds frozen silence, so the output level is (1 - dry/wet) of the dry signal.
    ProcessorFixture fixture (sampleRate, 256);
    fixture.set (paramIds::freezeActive, 1.0f);
    fixture.set (paramIds::dryWet, 0.5f);
    fixture.set (paramIds::lfo1Rate, 2.0f);
    fixture.set (paramIds::modSrc[0], static_cast<float> (modSourceLfo1));
    fixture.set (paramIds::modDst[0], static_cast<float> (modDestDryWet));
    fixture.set (paramIds::modAmt[0], 0.5f);
    fixture.prepare();

    // A silent first second is what the freeze holds; then a steady tone.
    auto input = makeSine (1000.0, sampleRate, static_cast<int> (5.0 * sampleRate), 2, 0.5f);
    input.clear (0, static_cast<int> (sampleRate));
    const auto output = fixture.run (input);

    // The level envelope in 10 ms windows (ten whole cycles of the tone each): its strongest
    // period is the LFO's 0.5 s.
    constexpr int window = 480;
    const auto first = static_cast<int> (1.5 * sampleRate) / window;
    const auto windows = output.getNumSamples() / window - first;
    Buffer envelope (1, windows);
    double mean = 0.0;

    for (int index = 0; index < windows; ++index)
    {
        envelope.setSample (0, index, rms (output, 0, (first + index) * window, window));
        mean += envelope.getSample (0, index);
    }

    mean /= windows;

    for (int index = 0; index < windows; ++index)
        envelope.setSample (0, index, static_cast<float> (envelope.getSample (0, index) - mean));

    const auto envelopeRate = sampleRate / window;
    EXPECT_NEAR (dominantFrequency (envelope, 0, envelopeRate), 2.0, 0.1);

    // The level swings from (1 - 0) to (1 - 1) of the dry tone's.
    EXPECT_GT (peak (envelope, 0), 0.25f * rms (input, 0, static_cast<int> (sampleRate)));
}

TEST (ParameterFeed, NeverAllocates)
{
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are off in sanitizer builds";

    FeedFixture feed;
    feed.route (0, modSourceLfo1, modDestTilt, 0.5f);
    feed.route (1, modSourceStepSeq, modDestFilterLow, 0.5f);
    feed.route (2, modSourceEnvelope, modDestReverbDecay, 0.5f);
    feed.route (3, modSourceLfo2, modDestShift, 0.5f);

    for (const auto* id : { paramIds::delayEnable, paramIds::reverbEnable, paramIds::morphEnable, paramIds::ringModEnable })
        feed.fixture.set (id, 1.0f);

    size_t allocations = 0;

    {
        ScopedAllocationCount count;

        for (int block = 0; block < 200; ++block)
            feed.feed();

        allocations = count.count();
    }

    EXPECT_EQ (allocations, 0u);
}

TEST (ParameterFeed, NonFiniteReadingsNeverReachTheSound)
{
    // Whatever a parameter's raw value holds (NaN or an infinity written straight into it,
    // past the parameter's own guard) the feed and the effects keep their state finite. One
    // run, fully wet with every effect on and a pulsing sidechain, upsets each parameter in
    // turn with NaN, +inf and -inf for a hop and restores it for a hop: the output stays
    // finite, never falls silent after an upset, and ends at the level it has without them.
    constexpr int block = 128;
    constexpr int upsetBlocks = 4;            // one hop of the default frame: a frame always sees it
    constexpr int segmentBlocks = 8;
    constexpr int pulseSamples = 2400;
    constexpr float collapseDb = 40.0f;       // an upset may dent a frame; silence is far below
    constexpr float recoveredToleranceDb = 3.0f;
    constexpr int settleSegments = 30;        // past the frame latency, the ramps and the release
    constexpr int latencySegments = 2048 / (segmentBlocks * block);   // an upset is heard a frame later

    OrvaneProcessor layout;
    juce::StringArray parameterIds;
    juce::StringArray switches;   // a non-finite reading reads as one of their settings: on, off, an index

    for (auto* parameter : layout.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        parameterIds.add (id);

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr || dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
            switches.add (id);
    }

    const float upsets[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };
    const auto numSegments = parameterIds.size() * (int) std::size (upsets) + settleSegments;
    const auto segmentSamples = segmentBlocks * block;
    const auto numSamples = numSegments * segmentSamples;

    const auto input = makeToneWithPulsingSidechain (330.0, sampleRate, numSamples, pulseSamples, 5);

    const auto render = [&] (bool upset)
    {
        ProcessorFixture f (sampleRate, block);
        EXPECT_TRUE (setLayout (*f.processor, 2, 2));
        switchEverythingOn (f.processor->apvts);
        f.set (paramIds::dryWet, 1.0f);
        f.set (paramIds::modAmt[0], 0.0f);   // nothing moves the mix away from fully wet
        f.prepare();
        float held = 0.0f;

        return f.run (input, 0, [&] (int start)
        {
            const auto segment = start / segmentSamples;
            const auto blockInSegment = (start / block) % segmentBlocks;
            const auto index = segment / (int) std::size (upsets);

            if (! upset || index >= parameterIds.size())
                return;

            auto* raw = f.processor->apvts.getRawParameterValue (parameterIds[index]);

            if (blockInSegment == 0)
            {
                held = raw->load();
                raw->store (upsets[segment % (int) std::size (upsets)]);
            }
            else if (blockInSegment == upsetBlocks)
            {
                raw->store (held);
            }
        });
    };

    const auto reference = render (false);
    const auto upset = render (true);
    ASSERT_TRUE (allFinite (reference));

    std::string unfinite, silenced;

    for (int segment = 0; segment + settleSegments < numSegments; ++segment)
    {
        const auto start = segment * segmentSamples;
        const auto name = parameterIds[segment / (int) std::size (upsets)].toStdString() + " "
                          + std::to_string (upsets[segment % (int) std::size (upsets)]) + "; ";

        if (! allFinite (slice (upset, 0, start, segmentSamples)) || ! allFinite (slice (upset, 1, start, segmentSamples)))
            unfinite += name;
        else if (! switches.contains (parameterIds[segment / (int) std::size (upsets)]))
        {
            // A switch upset is a real switch for a hop (a reverb switched off and on starts
            // again from silence), so only continuous settings must never drop the sound.
            const auto heard = start + (latencySegments + 1) * segmentSamples;

            if (rmsDb (upset, 0, heard, segmentSamples) < rmsDb (reference, 0, heard, segmentSamples) - collapseDb)
                silenced += name;
        }
    }

    EXPECT_EQ (unfinite, "");
    EXPECT_EQ (silenced, "");

    const auto tailStart = numSamples - settleSegments / 2 * segmentSamples;
    EXPECT_NEAR (rmsDb (upset, 0, tailStart), rmsDb (reference, 0, tailStart), recoveredToleranceDb);
}
