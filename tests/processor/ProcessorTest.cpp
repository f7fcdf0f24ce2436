#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

using namespace testSupport;

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout makeLayout (Set input, Set output, Set sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (output);
    return layout;
}

/** A play head that reports whatever the test puts in it. */
struct TestPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (OrvaneProcessor, AcceptsMonoAndStereoWithOptionalSidechain)
{
    struct Case
    {
        const char* name;
        Set input, output, sidechain;
        bool accepted;
    };

    const Case cases[] {
        { "stereo", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "mono", Set::mono(), Set::mono(), Set::disabled(), true },
        { "stereo with mono sidechain", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "mono with stereo sidechain", Set::mono(), Set::mono(), Set::stereo(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::disabled(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::disabled(), false },
        { "5.1 output", Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { "quad sidechain", Set::stereo(), Set::stereo(), Set::quadraphonic(), false },
    };

    OrvaneProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output, c.sidechain)), c.accepted);
    }
}

TEST (OrvaneProcessor, AnswersTheHost)
{
    OrvaneProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Brindle"));
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default")) << "a host lists the one program by this name";
    EXPECT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (OrvaneProcessor, FrameSizeChoicesMapToSizes)
{
    EXPECT_EQ (fftSizeForChoice (0), 1024);
    EXPECT_EQ (fftSizeForChoice (1), 2048);
    EXPECT_EQ (fftSizeForChoice (2), 4096);
    EXPECT_EQ (fftSizeForChoice (-1), 2048);
    EXPECT_EQ (fftSizeForChoice (3), 2048);
}

TEST (OrvaneProcessor, TailLengthFollowsReverbAndDelay)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        double expectedSeconds;
    };

    // 2048-sample frame at 48 kHz: hop 512, so "delayTime" 1 is 255 x 512 / 48000 = 2.72 s.
    const Case cases[] {
        { "defaults", {}, 0.1 },
        { "reverb decay 1", { { paramIds::reverbEnable, 1.0f }, { paramIds::reverbDecay, 1.0f } }, 15.0 },
        { "reverb decay 0", { { paramIds::reverbEnable, 1.0f }, { paramIds::reverbDecay, 0.0f } }, 0.3 },
        { "long delay capped at 30 s", { { paramIds::delayEnable, 1.0f }, { paramIds::delayTime, 1.0f }, { paramIds::delayFeedback, 0.95f } }, 30.0 },
        { "short delay without feedback", { { paramIds::delayEnable, 1.0f }, { paramIds::delayTime, 0.1f }, { paramIds::delayFeedback, 0.0f } }, 2.0 * 0.1 * 255 * 512 / 48000.0 },
        { "synced quarter at 120 bpm", { { paramIds::delayEnable, 1.0f }, { paramIds::delaySync, 1.0f }, { paramIds::delaySyncDiv, 2.0f }, { paramIds::delayFeedback, 0.0f } }, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (48000.0, 512);

        for (const auto& setting : c.settings)
            fixture.set (setting.first, setting.second);

        EXPECT_NEAR (fixture.processor->getTailLengthSeconds(), c.expectedSeconds, 1.0e-3);
    }
}

TEST (OrvaneProcessor, TailBeforePrepareIsOneTenthOfASecond)
{
    OrvaneProcessor processor;
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
}

TEST (OrvaneProcessor, PrepareReportsTheFrameSizeAsLatencyAtOnce)
{
    for (const auto choice : { 0, 1, 2 })
    {
        SCOPED_TRACE (choice);
        OrvaneProcessor processor;
        setParameter (processor.apvts, paramIds::fftSize, static_cast<float> (choice));
        processor.prepareToPlay (48000.0, 256);
        EXPECT_EQ (processor.getLatencySamples(), fftSizeForChoice (choice));
    }
}

TEST (OrvaneProcessor, FrameSizeChangeWhilePlayingReachesTheHostFromTheMessageThread)
{
    ProcessorFixture fixture (48000.0, 512);
    ASSERT_EQ (fixture.processor->getLatencySamples(), 2048);

    fixture.set (paramIds::fftSize, 0.0f);
    fixture.run (makeSine (440.0, 48000.0, 512));

    // The block saw the change; the host has not been told yet.
    EXPECT_EQ (fixture.processor->getLatencySamples(), 2048);
    EXPECT_EQ (fixture.processor->pendingLatency.load(), 1024);

    pumpMessages (200);
    EXPECT_EQ (fixture.processor->getLatencySamples(), 1024);
}

TEST (OrvaneProcessor, IgnoresUnusableHostTempos)
{
    ProcessorFixture fixture (48000.0, 256);
    TestPlayHead playHead;
    fixture.processor->setPlayHead (&playHead);
    fixture.set (paramIds::lfo1Sync, 1.0f);

    playHead.position.setBpm (90.0);
    playHead.position.setPpqPosition (4.0);
    playHead.position.setIsPlaying (true);
    fixture.run (makeSine (440.0, 48000.0, 256));
    EXPECT_DOUBLE_EQ (fixture.processor->hostBpm.load(), 90.0);
    EXPECT_TRUE (fixture.processor->isPlaying);

    for (const auto bpm : { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bpm);
        playHead.position.setBpm (bpm);
        fixture.run (makeSine (440.0, 48000.0, 1024));
        EXPECT_DOUBLE_EQ (fixture.processor->hostBpm.load(), 90.0);
        EXPECT_DOUBLE_EQ (fixture.processor->spectralDelay.bpm, 90.0);
        EXPECT_TRUE (std::isfinite (fixture.processor->lfo1.phase));
        EXPECT_TRUE (std::isfinite (fixture.processor->lfo1.increment));
    }

    // Without a song position the transport does not count as playing.
    playHead.position.setPpqPosition ({});
    fixture.run (makeSine (440.0, 48000.0, 256));
    EXPECT_FALSE (fixture.processor->isPlaying);
    fixture.processor->setPlayHead (nullptr);
}

//==============================================================================
namespace
{
struct MidiFixture
{
    MidiFixture()
    {
        fixture.set (paramIds::midiNoteToShift, 1.0f);
        fixture.set (paramIds::midiFreezeToggle, 1.0f);
    }

    void send (const juce::MidiMessage& message)
    {
        fixture.midi.addEvent (message, 0);
        fixture.run (makeSine (440.0, 48000.0, 64));
    }

    ProcessorFixture fixture { 48000.0, 64 };
    OrvaneProcessor& processor = *fixture.processor;
};
} // namespace

TEST (OrvaneProcessor, MidiNoteSetsAndReleasesTheShift)
{
    MidiFixture midi;
    midi.send (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100));
    EXPECT_EQ (midi.processor.midiShiftNote, 72);
    EXPECT_TRUE (midi.processor.midiFreezeHeld);
    EXPECT_FLOAT_EQ (midi.processor.spectralShift.semitones, 12.0f);
    EXPECT_TRUE (midi.processor.spectralFreeze.active);

    // A note-off of another note leaves the shift but releases the freeze.
    midi.send (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (midi.processor.midiShiftNote, 72);
    EXPECT_FALSE (midi.processor.midiFreezeHeld);

    midi.send (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 0));
    EXPECT_EQ (midi.processor.midiShiftNote, -1);
}

TEST (OrvaneProcessor, LastNoteOnOfABlockWins)
{
    MidiFixture midi;
    midi.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    midi.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 90), 10);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (midi.processor.midiShiftNote, 55);
    EXPECT_FLOAT_EQ (midi.processor.spectralShift.semitones, -5.0f);
}

TEST (OrvaneProcessor, MidiChangesNothingWithBothSwitchesOff)
{
    ProcessorFixture fixture (48000.0, 64);
    fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (fixture.processor->midiShiftNote, -1);
    EXPECT_FALSE (fixture.processor->midiFreezeHeld);
}

TEST (OrvaneProcessor, SwitchingMidiControlOffReleasesHeldNotes)
{
    MidiFixture midi;
    midi.send (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));
    ASSERT_EQ (midi.processor.midiShiftNote, 67);
    ASSERT_TRUE (midi.processor.midiFreezeHeld);

    midi.fixture.set (paramIds::midiNoteToShift, 0.0f);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (midi.processor.midiShiftNote, -1);
    EXPECT_FLOAT_EQ (midi.processor.spectralShift.semitones, 0.0f);
    EXPECT_TRUE (midi.processor.midiFreezeHeld);

    midi.fixture.set (paramIds::midiFreezeToggle, 0.0f);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_FALSE (midi.processor.midiFreezeHeld);
    EXPECT_FALSE (midi.processor.spectralFreeze.active);
}

TEST (OrvaneProcessor, AllNotesOffAndAllSoundOffReleaseBoth)
{
    for (const auto& message : { juce::MidiMessage::allNotesOff (1), juce::MidiMessage::allSoundOff (3) })
    {
        MidiFixture midi;
        midi.send (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100));
        ASSERT_EQ (midi.processor.midiShiftNote, 48);

        midi.send (message);
        EXPECT_EQ (midi.processor.midiShiftNote, -1);
        EXPECT_FALSE (midi.processor.midiFreezeHeld);
    }
}

TEST (OrvaneProcessor, SysExAmongNotesIsIgnored)
{
    MidiFixture midi;
    std::vector<juce::uint8> payload (300, 0x11);
    midi.fixture.midi.addEvent (juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size()), 0);
    midi.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 1);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (midi.processor.midiShiftNote, 62);
}

TEST (OrvaneProcessor, PeakMeterDecaysPerBlockWhateverItsLength)
{
    ProcessorFixture fixture (48000.0, 512);
    fixture.processor->outputPeak.store (1.0f);

    fixture.run (makeConstant (64, 2, 0.0f), 64);
    EXPECT_NEAR (fixture.processor->outputPeak.load(), 0.88f, 1.0e-6f);

    fixture.run (makeConstant (512, 2, 0.0f), 512);
    EXPECT_NEAR (fixture.processor->outputPeak.load(), 0.7744f, 1.0e-6f);
}

TEST (OrvaneProcessor, NonFiniteHostAutomationLeavesTheSoundUnchanged)
{
    // Every effect on, a pulsing sidechain under the ducker, and before every block every
    // parameter handed NaN, +inf or -inf, as a host's automation reaches it through JUCE's
    // VST3 wrapper: the output stays sample for sample what it is without them.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int pulseSamples = 4800;   // the sidechain sounds for 0.1 s, then rests for 0.1 s
    const auto numSamples = static_cast<int> (rate);

    const auto input = makeToneWithPulsingSidechain (220.0, rate, numSamples, pulseSamples, 77);

    const auto render = [&] (bool withNonFiniteValues)
    {
        ProcessorFixture f (rate, block);
        EXPECT_TRUE (setLayout (*f.processor, 2, 2));
        switchEverythingOn (f.processor->apvts);
        f.prepare();

        const float nonFinite[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity() };
        int blockIndex = 0;

        return f.run (input, 0, [&] (int)
        {
            if (withNonFiniteValues)
                for (auto* parameter : f.processor->getParameters())
                    parameter->setValueNotifyingHost (nonFinite[blockIndex % 3]);

            ++blockIndex;
        });
    };

    const auto reference = render (false);
    const auto automated = render (true);
    ASSERT_TRUE (allFinite (reference));
    ASSERT_GT (rmsDb (reference, 0), -40.0f);

    EXPECT_TRUE (allFinite (automated));

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_EQ (maxDifference (automated, channel, reference, channel), 0.0f);
    }
}
