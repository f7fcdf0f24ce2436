/*
 * Drives whole processors the way a host does and checks what the host can observe: bus layouts,
 * tail length, latency, tempo, MIDI control, bypass and automation. Most tests set parameters on a
 * ProcessorFixture, run generated audio through it in blocks and compare the output with a
 * reference, usually the input delayed by the reported latency. Settings take effect when a block
 * is processed, while news for the host arrives through the message thread, so such tests run a
 * block first and then pump messages before reading the result. Some also read the engine's
 * internal state directly.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testSupport;

namespace
{
using Set = juce::AudioChannelSet;

// Builds the two-in, one-out shape the processor declares, with the sidechain as second input. A
// missing sidechain is passed as a disabled set and still added, because JUCE rejects a layout
// whose number of buses differs from the processor's own before asking the processor.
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
    // Returns a copy of the current position, so a change made between two runs is seen by the
    // next block that asks.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

/** Hears what the processor tells its host. */
struct HostListener : public juce::AudioProcessorListener
{
    // Pure virtual in JUCE, so it has to exist. Parameter changes are of no interest here and do
    // not count in changes.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    // Counts notifications of every sort, tail changes among them, but runs the hook for latency
    // changes alone.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes.fetch_add (1);
        // Asks without creating a message manager, and records the thread of the latest call, not
        // of the first.
        fromMessageThread = juce::MessageManager::existsAndIsCurrentThread();

        if (details.latencyChanged && onLatencyChanged)
            onLatencyChanged();
    }

    // Atomic because the processor may notify from a thread other than the one the test reads on.
    std::atomic<int> changes { 0 };
    std::atomic<bool> fromMessageThread { false };
    // Called in the middle of the notification, on the notifying thread, so a hook that blocks
    // also holds up the processor call that caused it. The prepare test below depends on that.
    std::function<void()> onLatencyChanged;
};

constexpr double sampleRate = 48000.0;
constexpr float toneAmplitude = 0.25f;   // -12 dBFS

/** Every frame size, for the tables. */
constexpr int frameSizes[] { 1024, 2048, 4096 };
} // namespace

// The accepted layouts follow two rules: the main input and output match and are mono or stereo,
// and the sidechain is off, mono or stereo independently of them. The refused ones break one rule
// at a time, so a failure points at the rule.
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

    // One processor serves all the cases, since the question does not apply the layout it asks
    // about.
    OrvaneProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output, c.sidechain)), c.accepted);
    }
}

// Fixed answers a host reads before it starts playback, taken from a processor that has not been
// prepared.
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
    // The sidechain bus exists from the start but is off, so a host that does not know about it
    // sees a plain effect with one input.
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    // No frame size is reported as latency until prepareToPlay, so the first prepare is a change
    // from 0 whichever size is chosen.
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

// An index outside 0 to 2 falls back to 2048, the size of the default choice, instead of reading
// beyond the list.
TEST (OrvaneProcessor, FrameSizeChoicesMapToSizes)
{
    EXPECT_EQ (fftSizeForChoice (0), 1024);
    EXPECT_EQ (fftSizeForChoice (1), 2048);
    EXPECT_EQ (fftSizeForChoice (2), 4096);
    EXPECT_EQ (fftSizeForChoice (-1), 2048);
    EXPECT_EQ (fftSizeForChoice (3), 2048);
}

// Compares the tail the processor reports with the fall measured in its own output. Each case
// plays a tone, silences the input at a block boundary and times how long the output takes to drop
// by 60 dB. The report must cover that time and may exceed it at most threefold.
TEST (OrvaneProcessor, TailCoversTheMeasuredDecayOfEveryRingingEffect)
{
    using Settings = std::vector<std::pair<const char*, float>>;

    struct Case
    {
        const char* name;
        // Applied before prepare, so the effect has the whole tone to build up its ringing.
        Settings settings;
        Settings atStop;       // set with the first silent block
        double toneHz;
        double inputSeconds;
        // The limit on rendering keeps slow decays affordable. With 0.95 feedback 60 dB takes
        // about 135 echoes, 0.95^135 being near 0.001, and at 27 ms each that is some 3.6 s,
        // slightly more than the 3.5 s rendered.
        double tailSeconds;    // rendered after the input stops; a longer fall is extrapolated
        // Has to span several echoes, or the gaps between them would read as silence. In the delay
        // case five hops of 256 samples make 1280 samples per echo, so a window of 5120 holds
        // four.
        int windowSamples;     // envelope windows (a few echo periods for the delay)
    };

    // The routed blur case asks for the tail of the modulated value, not of the parameter: the
    // setting alone, 0.2, would suggest a far shorter ring than the 0.99 that the macro lifts it
    // to.
    const Case cases[] {
        { "blur 0.99", { { paramIds::blurEnable, 1.0f }, { paramIds::blurDecay, 0.99f } }, {}, 200.0, 1.0, 3.0, 2048 },
        { "blur 0.2 lifted to 0.99 by a route",
          { { paramIds::blurEnable, 1.0f }, { paramIds::blurDecay, 0.2f }, { paramIds::macro[0], 1.0f },
            { paramIds::modSrc[0], static_cast<float> (modSourceMacro1) }, { paramIds::modDst[0], static_cast<float> (modDestBlur) },
            { paramIds::modAmt[0], 1.0f } },
          {}, 200.0, 1.0, 3.0, 2048 },
        // Echoes every 5 hops of the 1024 frame, 27 ms: 0.95 feedback needs over a hundred to fall 60 dB.
        { "delay feedback 0.95",
          { { paramIds::fftSize, 0.0f }, { paramIds::delayEnable, 1.0f }, { paramIds::delayTime, 0.02f }, { paramIds::delayCurve, 0.0f },
            { paramIds::delayFeedback, 0.95f } },
          {}, 1000.0, 0.5, 3.5, 5120 },
        // Below 315 Hz the tail rings 1.5 times the decay setting's 15 s.
        { "longest reverb", { { paramIds::reverbEnable, 1.0f }, { paramIds::reverbDecay, 1.0f } }, {}, 200.0, 1.0, 4.0, 4096 },
        { "freeze in the decay mode, engaged as the input stops", { { paramIds::freezeMode, 2.0f } }, { { paramIds::freezeActive, 1.0f } },
          1000.0, 0.5, 3.0, 2048 },
    };

    constexpr int blockSize = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate, blockSize);

        for (const auto& setting : c.settings)
            fixture.set (setting.first, setting.second);

        fixture.prepare();

        // The input stops at a block boundary.
        const auto stopAt = static_cast<int> (c.inputSeconds * sampleRate) / blockSize * blockSize;
        // For an input of 1.0 s the stop lands on sample 47616, which is 93 whole blocks of 512
        // instead of the full 48000. The tone is generated over the entire length and its end
        // silenced afterwards.
        auto input = makeSine (c.toneHz, sampleRate, stopAt + static_cast<int> (c.tailSeconds * sampleRate), 2, toneAmplitude);

        for (int channel = 0; channel < 2; ++channel)
            input.clear (channel, stopAt, input.getNumSamples() - stopAt);

        // The callback is handed the start of each block. Because stopAt is a multiple of the
        // block size, one block starts exactly there and the late settings go in with the first
        // silent one.
        const auto output = fixture.run (input, blockSize, [&] (int start)
        {
            if (start == stopAt)
                for (const auto& setting : c.atStop)
                    fixture.set (setting.first, setting.second);
        });

        const auto reported = fixture.processor->getTailLengthSeconds();
        // The output runs one latency behind, so the fall is timed from where the input's end
        // comes out, not from where it went in.
        const auto measured = secondsToFall (output, 0, sampleRate, stopAt + fixture.processor->getLatencySamples(), 60.0, c.windowSamples);

        // Asserted first because an infinite measurement would make the upper limit below hold for
        // whatever was reported.
        ASSERT_TRUE (std::isfinite (measured));
        EXPECT_TRUE (std::isfinite (reported));
        EXPECT_GE (reported, measured);

        // Not padded far beyond it either: a host would process silence for nothing. (The
        // tail runs to 90 dB from the effects' slowest per-hop factors; the measured fall of
        // 60 dB is quicker, the reverb's spread over faster bins the most, at 2.2 times.)
        EXPECT_LE (reported, 3.0 * measured);
    }
}

// A held sound has no end, and the tail must say so with infinity, however the hold came about: by
// a parameter, by a MIDI note or by modulation. The finite cases are near misses, such as a freeze
// mode that fades or a morph amount whose switch is off.
TEST (OrvaneProcessor, TailIsInfiniteWhileSoundIsHeld)
{
    using Settings = std::vector<std::pair<const char*, float>>;

    struct Case
    {
        const char* name;
        Settings settings;
        bool heldByMidi;
        bool infinite;
    };

    // In the LFO case the morph amount itself is 0 and would hold nothing; the route alone can
    // raise it. The tail therefore has to take active routes into account and not just the
    // parameter's own value.
    const Case cases[] {
        { "freeze, static", { { paramIds::freezeActive, 1.0f }, { paramIds::freezeMode, 0.0f } }, false, true },
        { "freeze, stochastic", { { paramIds::freezeActive, 1.0f }, { paramIds::freezeMode, 3.0f } }, false, true },
        { "freeze held by a MIDI note", { { paramIds::midiFreezeToggle, 1.0f } }, true, true },
        { "looper playing", { { paramIds::looperActive, 1.0f } }, false, true },
        { "morph on", { { paramIds::morphEnable, 1.0f }, { paramIds::morphAmount, 0.5f } }, false, true },
        { "morph at 0 lifted by an LFO route",
          { { paramIds::morphEnable, 1.0f }, { paramIds::morphAmount, 0.0f }, { paramIds::modSrc[0], static_cast<float> (modSourceLfo1) },
            { paramIds::modDst[0], static_cast<float> (modDestMorph) }, { paramIds::modAmt[0], 0.3f } },
          false, true },
        { "freeze, accumulate (it fades)", { { paramIds::freezeActive, 1.0f }, { paramIds::freezeMode, 1.0f } }, false, false },
        { "morph switched off", { { paramIds::morphAmount, 0.5f } }, false, false },
        { "nothing held", {}, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate, 64);

        for (const auto& setting : c.settings)
            fixture.set (setting.first, setting.second);

        // Placed at the first sample of the one block that is run, so the freeze is already held
        // when the tail is read.
        if (c.heldByMidi)
            fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        // One block is enough, and needed: the settings and the note act through processing.
        fixture.run (makeSine (440.0, sampleRate, 64));
        const auto tail = fixture.processor->getTailLengthSeconds();

        // Infinity is compared exactly; a very large finite number would not do.
        if (c.infinite)
            EXPECT_EQ (tail, std::numeric_limits<double>::infinity());
        else
            EXPECT_TRUE (std::isfinite (tail));
    }
}

TEST (OrvaneProcessor, HostHearsOfATailChangeAndReadsTheNewTail)
{
    // Settings changed while playing: the host hears of it from the message thread and then
    // reads the tail those settings have, the one a processor set up with them from the start
    // reports (held to the measured decays above); set back, the tail is the shortest again.
    using Settings = std::vector<std::pair<const char*, float>>;

    // Settings are applied on top of a fresh processor's defaults and later undone one by one by
    // putting those defaults back.
    struct Case
    {
        const char* name;
        Settings settings;
    };

    const Case cases[] {
        { "reverb on", { { paramIds::reverbEnable, 1.0f } } },
        { "blur 0.99", { { paramIds::blurEnable, 1.0f }, { paramIds::blurDecay, 0.99f } } },
        { "delay feedback 0.9", { { paramIds::delayEnable, 1.0f }, { paramIds::delayFeedback, 0.9f } } },
        { "blur 0.2 lifted to 0.99 by a route",
          { { paramIds::blurEnable, 1.0f }, { paramIds::blurDecay, 0.2f }, { paramIds::macro[0], 1.0f },
            { paramIds::modSrc[0], static_cast<float> (modSourceMacro1) }, { paramIds::modDst[0], static_cast<float> (modDestBlur) },
            { paramIds::modAmt[0], 1.0f } } },
        { "looper playing", { { paramIds::looperActive, 1.0f } } },
    };

    constexpr double shortestTailSeconds = 0.1;
    const auto silence = makeConstant (512, 2, 0.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A second processor given the same settings before it ever ran supplies the expected
        // tail. The comparison thus needs no numbers of its own and keeps holding if the tail
        // formula changes.
        ProcessorFixture reference (sampleRate, 512);

        for (const auto& setting : c.settings)
            reference.set (setting.first, setting.second);

        reference.prepare();
        reference.run (silence);
        const auto expected = reference.processor->getTailLengthSeconds();

        ProcessorFixture fixture (sampleRate, 512);
        // A block with default settings gives a known starting point. The listener is added after
        // it, so notifications from getting started do not count.
        fixture.run (silence);
        ASSERT_EQ (fixture.processor->getTailLengthSeconds(), shortestTailSeconds);

        HostListener listener;
        fixture.processor->addListener (&listener);

        for (const auto& setting : c.settings)
            fixture.set (setting.first, setting.second);

        fixture.run (silence);
        // The block runs on this thread but the host is told later through the message queue, so
        // messages are pumped until the notification arrives or the helper gives up.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return listener.changes.load() > 0; }));
        EXPECT_TRUE (listener.fromMessageThread.load());
        // Without this, a case whose settings did not lengthen the tail would pass while testing
        // nothing.
        EXPECT_GT (expected, shortestTailSeconds);
        // Exact equality also suits the looper, where both sides are infinite.
        EXPECT_EQ (fixture.processor->getTailLengthSeconds(), expected);

        // The way back must bring a notification of its own; comparing with this count keeps the
        // earlier one from being taken for it.
        const auto told = listener.changes.load();

        for (const auto& setting : c.settings)
            fixture.set (setting.first, defaultPlainValue (*fixture.processor, setting.first));

        fixture.run (silence);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return listener.changes.load() > told; }));
        EXPECT_EQ (fixture.processor->getTailLengthSeconds(), shortestTailSeconds);
        // The listener is declared after the fixture and so destroyed before the processor, which
        // must not be left pointing at it.
        fixture.processor->removeListener (&listener);
    }
}

// The same 0.1 s that a prepared processor reports with nothing ringing, so a host asking early
// gets a finite answer.
TEST (OrvaneProcessor, TailBeforePrepareIsOneTenthOfASecond)
{
    OrvaneProcessor processor;
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.1);
}

// No messages are pumped here: after prepareToPlay returns, the host must be able to read the
// right latency straight away. The frame size is set beforehand, so the first prepare already has
// to take it up.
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

// Shows the hand-over in two steps. The block notices the new size and leaves it in
// pendingLatency, and the latency visible to the host follows when the message thread picks it up.
TEST (OrvaneProcessor, FrameSizeChangeWhilePlayingReachesTheHostFromTheMessageThread)
{
    ProcessorFixture fixture (48000.0, 512);
    ASSERT_EQ (fixture.processor->getLatencySamples(), 2048);

    fixture.set (paramIds::fftSize, 0.0f);
    fixture.run (makeSine (440.0, 48000.0, 512));

    // The block saw the change; the host has not been told yet.
    EXPECT_EQ (fixture.processor->getLatencySamples(), 2048);
    // Choice 0 is the 1024 frame. The value is already waiting here while getLatencySamples()
    // still answers with the old 2048.
    EXPECT_EQ (fixture.processor->pendingLatency.load(), 1024);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return fixture.processor->getLatencySamples() == 1024; }));
}

// The interleaving is forced, not left to chance: a listener stops the host thread inside
// prepareToPlay, this thread runs the latency update to its end, and then prepare is allowed to go
// on.
TEST (OrvaneProcessor, LatencyUpdateArrivingInTheMiddleOfPrepareCannotUndoIt)
{
    // A host may prepare on its own thread while the plug-in's message thread runs its latency
    // update (on Linux, JUCE's own thread until an editor opens). Here the update arrives at the
    // worst moment: inside prepare, just after the host was told the new latency.
    for (const auto size : frameSizes)
    {
        SCOPED_TRACE (size);
        OrvaneProcessor processor;
        setParameter (processor.apvts, paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (size)));

        std::mutex mutex;
        std::condition_variable changed;
        bool inPrepare = false;
        bool updateDone = false;
        // The test's own thread plays the message thread, so its id is noted for the hook to tell
        // the two apart.
        const auto messageThread = std::this_thread::get_id();
        HostListener listener;

        listener.onLatencyChanged = [&]
        {
            // The update below may notify from this thread. Waiting here would then hang for good,
            // since this same thread is the one that sets updateDone.
            if (std::this_thread::get_id() == messageThread)
                return;

            std::unique_lock<std::mutex> lock (mutex);
            inPrepare = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets the test see inPrepare and later set
            // updateDone. The condition guards against wake-ups that come without the flag being
            // set.
            changed.wait (lock, [&] { return updateDone; });
        };

        processor.addListener (&listener);
        std::thread host ([&] { processor.prepareToPlay (sampleRate, 512); });

        {
            std::unique_lock<std::mutex> lock (mutex);
            // Prepare is certain to get here, as the latency of a fresh processor is 0 and each of
            // the sizes is therefore a change that JUCE reports.
            changed.wait (lock, [&] { return inPrepare; });
        }

        // Runs while the host thread is stuck in the middle of prepareToPlay. An update working
        // from an outdated size would overwrite the new latency at this point.
        processor.updateReportedLatency();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Set under the mutex, so the change cannot fall between the host thread's check of
            // the flag and its going to sleep.
            updateDone = true;
        }

        changed.notify_all();
        // Prepare has to be over before the listener is removed and the latency read, as the hook
        // refers to locals of this loop.
        host.join();
        processor.removeListener (&listener);

        EXPECT_EQ (processor.getLatencySamples(), size);
        // A second update shows that no old size is still waiting to be applied after prepare.
        processor.updateReportedLatency();
        EXPECT_EQ (processor.getLatencySamples(), size);
    }
}

// A good tempo is established first, so that keeping it can be told from falling back to a
// default. Each unusable one must then leave 90 in place wherever it is used, and the synced LFO
// must stay finite.
TEST (OrvaneProcessor, IgnoresUnusableHostTempos)
{
    ProcessorFixture fixture (48000.0, 256);
    TestPlayHead playHead;
    fixture.processor->setPlayHead (&playHead);
    // With sync on, the LFO's rate depends on the tempo, so a zero or NaN that got through would
    // show in its increment or phase.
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
        // Longer than the first run, which gives a bad increment time to reach the phase as well.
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
    // The play head is a local declared after the fixture, so it is gone before the processor; the
    // pointer is taken back first.
    fixture.processor->setPlayHead (nullptr);
}

//==============================================================================
namespace
{
// A processor with both MIDI controls on, so that one note drives the shift and the freeze
// together and the tests can see each let go separately.
struct MidiFixture
{
    MidiFixture()
    {
        fixture.set (paramIds::midiNoteToShift, 1.0f);
        fixture.set (paramIds::midiFreezeToggle, 1.0f);
    }

    // Puts the message at the first sample of a block and processes that block, after which the
    // effects already show the result.
    void send (const juce::MidiMessage& message)
    {
        fixture.midi.addEvent (message, 0);
        fixture.run (makeSine (440.0, 48000.0, 64));
    }

    ProcessorFixture fixture { 48000.0, 64 };
    // Must stay below fixture: members are initialised in the order they are declared, and this
    // reference is taken from the one above.
    OrvaneProcessor& processor = *fixture.processor;
};
} // namespace

// Note 60 stands for no shift, so 72 gives 72 - 60 = 12 semitones. The value -1 means that no note
// holds the shift.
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

    // By MIDI convention a note-on with velocity 0 is a note-off. This one names the held note, so
    // the shift goes as well.
    midi.send (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 0));
    EXPECT_EQ (midi.processor.midiShiftNote, -1);
}

// Both notes are down when the block ends and the later one counts: 55 - 60 = -5 semitones. The
// sample positions within the block decide the order.
TEST (OrvaneProcessor, LastNoteOnOfABlockWins)
{
    MidiFixture midi;
    midi.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    midi.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 90), 10);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (midi.processor.midiShiftNote, 55);
    EXPECT_FLOAT_EQ (midi.processor.spectralShift.semitones, -5.0f);
}

// Both switches are off by default, so a plain fixture does. The note must not even be remembered,
// or it would take hold as soon as a switch was turned on.
TEST (OrvaneProcessor, MidiChangesNothingWithBothSwitchesOff)
{
    ProcessorFixture fixture (48000.0, 64);
    fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (fixture.processor->midiShiftNote, -1);
    EXPECT_FALSE (fixture.processor->midiFreezeHeld);
}

// The note is still down throughout and no note-off ever comes, so turning a switch off has to do
// the releasing. The switches go one after the other to show that each frees its own hold and
// leaves the other's alone.
TEST (OrvaneProcessor, SwitchingMidiControlOffReleasesHeldNotes)
{
    MidiFixture midi;
    midi.send (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));
    ASSERT_EQ (midi.processor.midiShiftNote, 67);
    ASSERT_TRUE (midi.processor.midiFreezeHeld);

    midi.fixture.set (paramIds::midiNoteToShift, 0.0f);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (midi.processor.midiShiftNote, -1);
    // Back at the shift parameter's own value, which is 0 by default.
    EXPECT_FLOAT_EQ (midi.processor.spectralShift.semitones, 0.0f);
    EXPECT_TRUE (midi.processor.midiFreezeHeld);

    midi.fixture.set (paramIds::midiFreezeToggle, 0.0f);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_FALSE (midi.processor.midiFreezeHeld);
    EXPECT_FALSE (midi.processor.spectralFreeze.active);
}

TEST (OrvaneProcessor, AllNotesOffAndAllSoundOffReleaseBoth)
{
    // The second message goes out on channel 3 while the note was played on channel 1, so the
    // release must not depend on matching channels.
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
    // A long message of 300 bytes, placed ahead of the note in the same block, so reading on past
    // it is part of what is checked.
    std::vector<juce::uint8> payload (300, 0x11);
    midi.fixture.midi.addEvent (juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size()), 0);
    midi.fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 1);
    midi.fixture.run (makeSine (440.0, 48000.0, 64));
    EXPECT_EQ (midi.processor.midiShiftNote, 62);
}

// The peak is multiplied by 0.88 once per block of any length: 1 becomes 0.88 after 64 samples and
// 0.88 * 0.88 = 0.7744 after a further 512. The input is silent, so nothing pushes the meter up in
// between.
TEST (OrvaneProcessor, PeakMeterDecaysPerBlockWhateverItsLength)
{
    ProcessorFixture fixture (48000.0, 512);
    fixture.processor->outputPeak.store (1.0f);

    // The last argument is the block size. It equals the length of the buffer here and below,
    // which makes each run exactly one block.
    fixture.run (makeConstant (64, 2, 0.0f), 64);
    EXPECT_NEAR (fixture.processor->outputPeak.load(), 0.88f, 1.0e-6f);

    fixture.run (makeConstant (512, 2, 0.0f), 512);
    EXPECT_NEAR (fixture.processor->outputPeak.load(), 0.7744f, 1.0e-6f);
}

//==============================================================================
TEST (OrvaneProcessor, HostBypassOutputsTheInputDelayedByTheLatency)
{
    // Block sizes from a single sample up to 2000 make frames and blocks fall out of step in
    // different ways. Two cases also change the frame size, and so the delay the bypass has to
    // apply, while the bypass is on.
    struct Case
    {
        const char* name;
        int fftSize;
        bool piano;
        int blockSize;
        int fftSizeWhileBypassed;   // 0: unchanged
    };

    const Case cases[] {
        { "tone, 1024 frame", 1024, false, 100, 0 },
        { "piano, 2048 frame, odd blocks", 2048, true, 333, 0 },
        { "tone, 4096 frame, single samples", 4096, false, 1, 0 },
        { "piano, 4096 frame, long blocks", 4096, true, 2000, 0 },
        { "tone, frame changed from 2048 to 1024 while bypassed", 2048, false, 256, 1024 },
        { "piano, frame changed from 1024 to 4096 while bypassed", 1024, true, 256, 4096 },
    };

    const auto crossfade = static_cast<int> (OrvaneProcessor::bypassCrossfadeSeconds * sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate, 512);
        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.fftSize)));
        // A shift of 7 semitones and a reverb make the processed signal clearly different from the
        // delayed input, so the two states cannot be mistaken for each other.
        fixture.set (paramIds::shiftEnable, 1.0f);
        fixture.set (paramIds::shiftSemitones, 7.0f);
        fixture.set (paramIds::reverbEnable, 1.0f);
        fixture.prepare();

        const auto length = static_cast<int> (1.5 * sampleRate);
        const auto input = c.piano ? makePianoLike (sampleRate, length) : makeSine (1000.0, sampleRate, length, 2, toneAmplitude);
        // Half the length rounded down to a block start, because the bypass is decided per block.
        // With blocks of 333, 36000 becomes 108 * 333 = 35964.
        const auto bypassFrom = (length / 2) / c.blockSize * c.blockSize;
        const auto changeAt = bypassFrom + 4 * c.blockSize;

        const auto output = fixture.run (
            input, c.blockSize,
            [&] (int start)
            {
                if (start == changeAt && c.fftSizeWhileBypassed != 0)
                    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.fftSizeWhileBypassed)));
            },
            [&] (int start) { return start >= bypassFrom; });

        // The new frame size reaches the host through the message thread.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return fixture.processor->getLatencySamples() == fixture.processor->chain.getLatency(); }));
        const auto latency = fixture.processor->getLatencySamples();
        ASSERT_EQ (latency, c.fftSizeWhileBypassed != 0 ? c.fftSizeWhileBypassed : c.fftSize);
        // Uses the latency valid at the end. After a change of frame size the bypassed signal has
        // to move to the new delay as well, not keep the one it began with.
        const auto expected = delayed (input, latency);

        // With a frame-size change, bypassed too, the output fades out, waits a frame and fades in.
        const auto settled = c.fftSizeWhileBypassed != 0 ? changeAt + c.blockSize + 2 * latency : bypassFrom + crossfade;

        // For 2048 changed to 1024 with blocks of 256, the bypass starts at 35840, the change
        // comes at 36864 and the output counts as settled from 36864 + 256 + 2 * 1024 = 39168.
        for (int channel = 0; channel < 2; ++channel)
        {
            // Processed before: the fifth and the reverb are there.
            EXPECT_GT (maxDifference (output, channel, expected, channel, 2 * c.fftSize, bypassFrom - 2 * c.fftSize), 0.01f);

            // Bypassed, once the crossfade is over: the input one latency late, bit for bit.
            EXPECT_EQ (maxDifference (output, channel, expected, channel, settled), 0.0f);

            // On the way no step goes beyond the processed signal's own or the input's.
            const auto processedStep = maxStep (output, channel, 2 * c.fftSize, bypassFrom - 2 * c.fftSize);
            // A click is a jump between neighbouring samples. The largest one after the bypass is
            // allowed 5 percent over the larger of the two signals being faded.
            EXPECT_LE (maxStep (output, channel, bypassFrom), 1.05f * std::max (processedStep, maxStep (expected, channel)));
        }
    }
}

TEST (OrvaneProcessor, TogglingTheHostBypassNeverJumpsOrReplays)
{
    // With every effect off the processed path is the input a latency late too: toggling the
    // bypass must change nothing at all, at any frame size or block size.
    struct Case
    {
        const char* name;
        int fftSize;
        bool piano;
        int blockSize;
    };

    // Blocks of 333 and 100 do not divide the frame size, so the bypass edges land at odd places
    // within a frame.
    const Case cases[] {
        { "tone, 1024 frame, blocks of 64", 1024, false, 64 },
        { "piano, 2048 frame, odd blocks", 2048, true, 333 },
        { "tone, 2048 frame, blocks of 512", 2048, false, 512 },
        { "piano, 4096 frame, blocks of 100", 4096, true, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fixture (sampleRate, 512);
        fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (c.fftSize)));
        fixture.prepare();

        const auto length = 2 * static_cast<int> (sampleRate);
        const auto input = c.piano ? makePianoLike (sampleRate, length) : makeSine (1000.0, sampleRate, length, 2, toneAmplitude);

        // On for a while, off, and a short tap on again: each edge at a block start.
        const auto blocksOf = [&] (double seconds) { return static_cast<int> (seconds * sampleRate) / c.blockSize * c.blockSize; };
        const auto output = fixture.run (input, c.blockSize, nullptr, [&] (int start)
        {
            // Two stretches of bypass, the second a tap of roughly 50 ms. Both ends are rounded
            // down to blocks: with blocks of 512 the tap runs from 61952 to 64512, which is five
            // blocks.
            return (start >= blocksOf (0.4) && start < blocksOf (0.9)) || (start >= blocksOf (1.3) && start < blocksOf (1.35));
        });

        const auto latency = fixture.processor->getLatencySamples();
        const auto expected = delayed (input, latency);

        for (int channel = 0; channel < 2; ++channel)
        {
            // Not bit for bit, since the processed stretches have been through the transform and
            // back; the difference has to lie more than 100 dB down. The first two latencies are
            // left out as start-up.
            EXPECT_LT (nullDepthDb (output, expected, channel, 2 * latency), -100.0f);
            // An average over the whole signal could hide one short click, so the largest single
            // step is limited too, to a tenth of a percent above the input's own.
            EXPECT_LE (maxStep (output, channel, 2 * latency), 1.001f * maxStep (expected, channel));
        }
    }
}

TEST (OrvaneProcessor, ReleasingTheHostBypassResumesTheRunningEffects)
{
    // The effects keep running while bypassed, so after the release crossfade the output is
    // exactly what it would have been had the bypass never been touched: nothing from before
    // the bypass comes back.
    struct Case
    {
        const char* name;
        bool piano;
        int blockSize;
    };

    // The second case uses blocks that do not fit the frame size, so the bypass goes on and off at
    // points that are not frame boundaries.
    const Case cases[] { { "tone, blocks of 256", false, 256 }, { "piano, odd blocks", true, 333 } };
    const auto crossfade = static_cast<int> (OrvaneProcessor::bypassCrossfadeSeconds * sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto length = 2 * static_cast<int> (sampleRate);
        const auto input = c.piano ? makePianoLike (sampleRate, length) : makeSine (1000.0, sampleRate, length, 2, toneAmplitude);
        const auto releaseAt = static_cast<int> (1.1 * sampleRate) / c.blockSize * c.blockSize;
        const auto engageAt = static_cast<int> (0.5 * sampleRate) / c.blockSize * c.blockSize;

        // Builds a new fixture for each call, so both renders begin in the same state and differ
        // in nothing but the bypass.
        const auto render = [&] (bool toggled)
        {
            ProcessorFixture fixture (sampleRate, 512);
            fixture.set (paramIds::shiftEnable, 1.0f);
            fixture.set (paramIds::shiftSemitones, 7.0f);
            fixture.set (paramIds::blurEnable, 1.0f);
            fixture.set (paramIds::blurDecay, 0.6f);
            fixture.prepare();
            return fixture.run (input, c.blockSize, nullptr, [&] (int start) { return toggled && start >= engageAt && start < releaseAt; });
        };

        const auto reference = render (false);
        const auto output = render (true);
        // 2048 is the latency of the default frame size, which this test leaves unchanged.
        const auto delayedInput = delayed (input, 2048);

        for (int channel = 0; channel < 2; ++channel)
        {
            // Equality to the last bit is possible because both runs process the same input with
            // the same settings; effects that had paused during the bypass would still carry an
            // older blur here.
            EXPECT_EQ (maxDifference (output, channel, reference, channel, releaseAt + crossfade), 0.0f);
            // Covers both crossfades as well as the bypassed stretch, where the output is allowed
            // the steps of either signal.
            EXPECT_LE (maxStep (output, channel, 4096),
                       1.05f * std::max (maxStep (reference, channel, 4096), maxStep (delayedInput, channel, 4096)));
        }
    }
}

TEST (OrvaneProcessor, AutomationAfterTheFrameEngineLandsOnTheAudioItWasWrittenAgainst)
{
    // A step written at sample T acts on the input from T on; that audio leaves the
    // plug-in a latency later, at T + latency, where a host lines it up with T again.
    enum Kind
    {
        // The four ways of changing the sound differ in how the change is measured, so both
        // switches further down, the one that sets it and the one that detects it, need a branch
        // for each.
        outputGainStep,
        dryWetStep,
        dryWetByRoute,
        ringModulatorOn
    };

    struct Case
    {
        const char* name;
        Kind kind;
        // In milliseconds after the step's own audio comes out. A gain ramp centred on 7.5 ms is
        // half done 360 samples after that point at 48 kHz.
        double centreAfterMs;   // where the change is half done: its ramp's middle
    };

    const Case cases[] {
        { "output gain 0 to -12 dB", outputGainStep, 7.5 },
        { "dry/wet 1 to 0", dryWetStep, 10.0 },
        { "dry/wet 1 to 0 by a macro route", dryWetByRoute, 10.0 },
        { "ring modulator switched on", ringModulatorOn, 0.0 },
    };

    constexpr int blockSize = 100;
    // A multiple of the block size, so one block starts exactly here and the callback's comparison
    // hits. Changing either number on its own could leave the step unmade.
    constexpr int stepAt = 30000;
    constexpr double toleranceMs = 3.0;
    const auto lowGain = juce::Decibels::decibelsToGain (-12.0f);

    for (const auto size : frameSizes)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", frame " + juce::String (size));
            ProcessorFixture fixture (sampleRate, 512);
            fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (size)));

            // For the mix, a wet signal that stays silent for 255 frames: the level is the dry share.
            if (c.kind == dryWetStep || c.kind == dryWetByRoute)
            {
                // The delay is set up to keep the wet side silent during the measurement, so
                // output divided by dry input reads directly as the dry share.
                fixture.set (paramIds::delayEnable, 1.0f);
                fixture.set (paramIds::delayTime, 1.0f);
                fixture.set (paramIds::delayCurve, 0.0f);
                fixture.set (paramIds::delayFeedback, 0.0f);
            }

            if (c.kind == dryWetByRoute)
            {
                // The mix parameter itself stays at its default of 1. The case counts on the macro
                // at 0.5 leaving the mix there, and on moving the macro to 0 taking it down to 0.
                fixture.set (paramIds::macro[0], 0.5f);
                fixture.set (paramIds::modSrc[0], static_cast<float> (modSourceMacro1));
                fixture.set (paramIds::modDst[0], static_cast<float> (modDestDryWet));
                fixture.set (paramIds::modAmt[0], 1.0f);
            }

            fixture.set (paramIds::ringModFreq, 440.0f);
            fixture.prepare();

            // Room after the step for the latency to pass, with at least 100 ms (4800 samples)
            // left over in which the change can complete.
            const auto input = makeSine (1000.0, sampleRate, stepAt + 2 * size + 4800, 2, toneAmplitude);
            const auto output = fixture.run (input, blockSize, [&] (int start)
            {
                if (start != stepAt)
                    return;

                switch (c.kind)
                {
                    case outputGainStep:  fixture.set (paramIds::outputGain, -12.0f); break;
                    case dryWetStep:      fixture.set (paramIds::dryWet, 0.0f); break;
                    case dryWetByRoute:   fixture.set (paramIds::macro[0], 0.0f); break;
                    case ringModulatorOn: fixture.set (paramIds::ringModEnable, 1.0f); break;
                }
            });

            const auto latency = fixture.processor->getLatencySamples();
            ASSERT_EQ (latency, size);
            const auto point = stepAt + latency;
            const auto expected = delayed (input, latency);

            // Where the change is half done, and the largest change before its point.
            int centre = -1;
            // The largest deviation from the old state seen so far, which should stay at nearly
            // nothing until the point is reached.
            float changeBeforePoint = 0.0f;

            // Skips two latencies at the start, where the output is still filling up and the ratio
            // would mean nothing.
            for (int sample = 2 * latency; sample < output.getNumSamples(); ++sample)
            {
                const auto dry = expected.getSample (0, sample);
                const auto out = output.getSample (0, sample);

                // Near the sine's zero crossings the division would blow rounding up into large
                // ratios. The tone peaks at 0.25, so plenty of samples pass this limit in every
                // period.
                if (std::abs (dry) < 0.1f)
                    continue;

                const auto ratio = out / dry;
                float change = 0.0f;
                bool halfDone = false;

                switch (c.kind)
                {
                    // -12 dB is a factor of about 0.251, so halfway between the old gain and the
                    // new one is 0.5 * (1 + 0.251), about 0.626.
                    case outputGainStep:  change = std::abs (ratio - 1.0f); halfDone = ratio < 0.5f * (1.0f + lowGain); break;
                    case dryWetStep:
                    // Before the step the output is all wet and silent, so the ratio itself is the
                    // change; half done means a dry share above one half.
                    case dryWetByRoute:   change = std::abs (ratio); halfDone = ratio > 0.5f; break;
                    // Ring modulation is no plain gain, so the difference from the dry signal is
                    // used, and a small 0.01 counts since no ramp is expected: the case's centre
                    // is 0 ms.
                    case ringModulatorOn: change = std::abs (out - dry); halfDone = change > 0.01f; break;
                }

                // Samples ahead of the point only feed the largest early change; from the point
                // on, the first half-done sample is kept and later ones do not move it.
                if (sample < point)
                    changeBeforePoint = std::max (changeBeforePoint, change);
                else if (centre < 0 && halfDone)
                    centre = sample;
            }

            // Still -1 if the change never got halfway, in which case the distance below would be
            // meaningless.
            ASSERT_GE (centre, 0);
            // 3 ms is 144 samples at 48 kHz, much less than the smallest frame of 1024, so a
            // change that came a whole frame early or late would fail.
            EXPECT_NEAR ((centre - point) * 1000.0 / sampleRate, c.centreAfterMs, toleranceMs);
            EXPECT_LT (changeBeforePoint, 1.0e-3f) << "the change reached audio from before its point";
        }
    }
}

TEST (OrvaneProcessor, NonFiniteHostAutomationLeavesTheSoundUnchanged)
{
    // Every effect on, a pulsing sidechain under the ducker, and before every block every
    // parameter handed NaN, +inf or -inf, as a host's automation reaches it through JUCE's
    // VST3 wrapper: the output stays sample for sample what it is without them.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int pulseSamples = 4800;   // the sidechain sounds for 0.1 s, then rests for 0.1 s
    // One second, long enough for five rounds of the sidechain sounding and resting for 4800
    // samples each.
    const auto numSamples = static_cast<int> (rate);

    const auto input = makeToneWithPulsingSidechain (220.0, rate, numSamples, pulseSamples, 77);

    // Renders the same input on a new processor, with or without the bad values, so the automation
    // is the sole difference between the two results.
    const auto render = [&] (bool withNonFiniteValues)
    {
        ProcessorFixture f (rate, block);
        // EXPECT, because gtest's ASSERT returns without a value and so cannot stand in a lambda
        // that returns a buffer.
        EXPECT_TRUE (setLayout (*f.processor, 2, 2));
        switchEverythingOn (f.processor->apvts);
        // Comes after the layout and the switches, so the engine is prepared with the sidechain
        // present and the effects on.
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
    // The sound must be audible, above -40 dB, since two silent renders would be equal without
    // proving anything.
    ASSERT_GT (rmsDb (reference, 0), -40.0f);

    // Checked apart from the difference below, because a comparison that meets NaN can come out
    // false and let it slip by.
    EXPECT_TRUE (allFinite (automated));

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        // No tolerance: a parameter that even briefly moved or restarted a ramp would leave a
        // difference somewhere in the second of audio.
        EXPECT_EQ (maxDifference (automated, channel, reference, channel), 0.0f);
    }
}
