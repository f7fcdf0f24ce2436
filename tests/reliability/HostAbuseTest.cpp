/*
 * Plays a host that breaks the usual promises: block lengths beyond the announced maximum,
 * repeated prepares, unusable sample rates, wild tempos and dense MIDI. The tests prepare a
 * processor, fill blocks from one running sample clock and process them in place. Most pass each
 * block through an AudioWatch, which gathers results over the run and is judged at the end; the
 * sample rate test instead compares two renders. The random seeds are fixed or derived from the
 * case, so a run draws the same sequence each time. A long stress run changes the amount of audio,
 * not the kind of abuse.
 */
#include "TestSupport.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace testSupport;

namespace
{
/** A play head whose position the test rewrites before every block. */
struct ScriptedPlayHead : public juce::AudioPlayHead
{
    // An empty result stands for a host that offers no position at all, which is a different case
    // from a position without a tempo.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        return position;
    }

    PositionInfo position;
    bool hasPosition = true;
};

/** Input for every channel of a block: the main bus gets a chord and noise, the sidechain a pulse. */
void fillBlock (Buffer& block, int mainChannels, juce::Random& random, int& sampleClock)
{
    // The clock is the caller's and moves on with each sample, so the chord continues without a
    // jump from one block to the next, whatever their lengths.
    for (int sample = 0; sample < block.getNumSamples(); ++sample, ++sampleClock)
    {
        // Time is counted at 48 kHz whatever rate the processor runs at. At 96 kHz the 220 Hz tone
        // therefore sounds at 440 Hz, which is fine for input that only has to be busy.
        const auto t = static_cast<float> (sampleClock) / 48000.0f;
        const auto chord = 0.2f * std::sin (6.2831855f * 220.0f * t) + 0.1f * std::sin (6.2831855f * 331.0f * t);

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            // Each channel of each sample takes one draw, so two fills match only with the same
            // seed, starting clock and channel count.
            const auto noise = 0.05f * (random.nextFloat() * 2.0f - 1.0f);
            // The gate is open for 4800 samples and shut for the next 4800, 100 ms each at 48 kHz.
            // While open, the sidechain gets noise of up to 0.4 * 0.05 * 10 = 0.2; while shut, it
            // gets exact silence.
            const auto pulse = (sampleClock / 4800) % 2 == 0 ? 0.4f : 0.0f;
            block.setSample (channel, sample, channel < mainChannels ? chord + noise : pulse * noise * 10.0f);
        }
    }
}
} // namespace

TEST (HostAbuse, BlockSizesChangeEveryBlockAtEverySampleRateAndLayout)
{
    const double rates[] { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    // Each pair is main channels, then sidechain channels; 0 means no sidechain.
    const int layouts[][2] { { 2, 0 }, { 1, 0 }, { 2, 2 }, { 1, 1 }, { 2, 1 } };
    const auto seconds = longStressRun() ? 20.0 : 0.6;

    for (const auto rate : rates)
    {
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (layout[0]) + " in, sidechain " + juce::String (layout[1]));
            OrvaneProcessor processor;
            ASSERT_TRUE (setLayout (processor, layout[0], layout[1]));
            switchEverythingOn (processor.apvts);
            // JUCE's prepareToPlay does not store the rate and block size in the base class. This
            // call does, so getSampleRate() agrees with what prepareToPlay is told.
            processor.setRateAndBufferSizeDetails (rate, 512);
            processor.prepareToPlay (rate, 512);

            const auto channels = processor.getTotalNumInputChannels();
            // Allocated once at the longest length drawn below. That is 16 times the 512 samples
            // announced to prepareToPlay, so the processor has to cope with blocks far over its
            // stated maximum.
            Buffer block (channels, 8192);
            juce::MidiBuffer midi;
            // Each combination gets its own repeatable sequence: 48000 Hz with layout 2, 1 gives
            // seed 48000 + 20 + 1 = 48021.
            juce::Random random (static_cast<juce::int64> (rate) + layout[0] * 10 + layout[1]);
            AudioWatch watch;
            int clock = 0;

            // fillBlock advances the clock, which is what ends this loop. At 48 kHz the short run
            // needs 28800 samples, and the last block may overshoot that.
            while (clock < static_cast<int> (seconds * rate))
            {
                // 1 to 8192 samples, with short blocks more likely than long ones.
                const auto length = 1 + (random.nextBool() ? random.nextInt (64) : random.nextInt (8192));
                // The last argument keeps the existing allocation when the block shrinks. The old
                // contents are not preserved, so fillBlock must write every sample before
                // processing.
                block.setSize (channels, length, false, false, true);
                fillBlock (block, layout[0], random, clock);
                watch.process (processor, block, midi);
            }

            expectHealthy (watch);
        }
    }
}

TEST (HostAbuse, RepeatedPrepareWithNewSettings)
{
    OrvaneProcessor processor;
    switchEverythingOn (processor.apvts);
    juce::Random random (99);
    juce::MidiBuffer midi;
    int clock = 0;
    // One watch spans all rounds, so a single bad sample after any of the prepares still shows in
    // the final checks.
    AudioWatch watch;
    const auto rounds = longStressRun() ? 400 : 40;

    for (int round = 0; round < rounds; ++round)
    {
        const double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
        const auto rate = rates[random.nextInt (6)];
        const auto maxBlock = 1 + random.nextInt (4096);
        const auto mainChannels = 1 + random.nextInt (2);
        const auto sidechainChannels = random.nextInt (3);

        // The layout is changed between release and prepare, because JUCE expects it to stay put
        // while a processor is prepared. In the first round this also releases a processor that
        // was never prepared.
        processor.releaseResources();
        ASSERT_TRUE (setLayout (processor, mainChannels, sidechainChannels));
        processor.setRateAndBufferSizeDetails (rate, maxBlock);
        processor.prepareToPlay (rate, maxBlock);
        // Set after prepareToPlay, so the new choice reaches a processor that is already prepared,
        // not one about to be.
        testSupport::setParameter (processor.apvts, paramIds::fftSize, static_cast<float> (random.nextInt (3)));

        const auto channels = processor.getTotalNumInputChannels();
        Buffer block (channels, maxBlock);

        for (int i = 0; i < 8; ++i)
        {
            // Lengths run from 1 to twice the announced maximum, so about half the blocks are
            // longer than the processor was told to expect.
            block.setSize (channels, 1 + random.nextInt (2 * maxBlock), false, false, true);
            fillBlock (block, mainChannels, random, clock);
            watch.process (processor, block, midi);
        }
    }

    EXPECT_TRUE (watch.allFinite);
    EXPECT_LE (watch.largestOutput, outputCeiling);
}

TEST (HostAbuse, UnusableSampleRatesKeepTheLastUsableOne)
{
    // A rate that is not finite and positive (or absurdly far from any audio rate) would size
    // and index the effects' buffers with NaN or convert out-of-range floats to integers.
    // Such a prepare keeps the last usable rate (44.1 kHz before any), and the sound is that
    // of a prepare at that rate.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    constexpr int blockSize = 256;
    constexpr int blocks = 48;

    struct Case
    {
        const char* name;
        double usableRateBefore;   // 0: the processor was never prepared
        double unusableRate;
    };

    const Case cases[] {
        { "NaN", 48000.0, nan },
        { "zero", 96000.0, 0.0 },
        { "negative", 48000.0, -48000.0 },
        { "infinity", 48000.0, infinity },
        { "minus infinity", 22050.0, -infinity },
        { "the smallest double", 48000.0, std::numeric_limits<double>::denorm_min() },
        { "a tenth of a hertz", 44100.0, 0.1 },
        { "10^300", 48000.0, 1.0e300 },
        { "NaN before any usable rate", 0.0, nan },
        { "zero before any usable rate", 0.0, 0.0 },
        { "infinity before any usable rate", 0.0, infinity },
    };

    // Renders 48 blocks of 256 samples and returns them with the rate the processor reports. The
    // clock and the seed start afresh in each call, so two renders get identical input and differ
    // only through their prepares. The second rate is optional because zero, negative numbers and
    // NaN are themselves test values and could not mark its absence.
    const auto renderAt = [] (double rate, std::optional<double> unusableRateAfter)
    {
        OrvaneProcessor processor;
        switchEverythingOn (processor.apvts);
        testSupport::setParameter (processor.apvts, paramIds::shiftSemitones, 7.0f);

        // A rate of 0 skips this prepare, so the unusable one becomes the first the processor
        // sees.
        if (rate > 0.0)
        {
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
        }

        if (unusableRateAfter.has_value())
        {
            processor.setRateAndBufferSizeDetails (*unusableRateAfter, blockSize);
            processor.prepareToPlay (*unusableRateAfter, blockSize);
        }

        Buffer output (2, blocks * blockSize);
        int clock = 0;
        juce::Random random (17);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            Buffer part (2, blockSize);
            fillBlock (part, 2, random, clock);
            processor.processBlock (part, midi);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, block * blockSize, part, channel, 0, blockSize);
        }

        return std::make_pair (output, processor.getSampleRate());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // For the "zero" case the processor is prepared at 96000 and then at 0, so it must match a
        // plain render at 96000. Cases with no earlier rate are compared with 44100.
        const auto keptRate = c.usableRateBefore > 0.0 ? c.usableRateBefore : 44100.0;
        const auto [reference, referenceRate] = renderAt (keptRate, std::nullopt);
        const auto [output, rateAfter] = renderAt (c.usableRateBefore, c.unusableRate);

        EXPECT_TRUE (allFinite (output));
        EXPECT_EQ (rateAfter, keptRate);

        // At -120 dB the residue is a millionth of the reference amplitude, so effects sized or
        // tuned for another rate would fail clearly.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (nullDepthDb (output, reference, channel), -120.0) << "channel " << channel;
    }
}

TEST (HostAbuse, TransportStartsStopsAndTempoJumps)
{
    OrvaneProcessor processor;
    switchEverythingOn (processor.apvts);

    // Everything that follows the tempo: synced LFOs, song lock, the sequencer and the synced delay.
    for (const auto* id : { paramIds::lfo1Sync, paramIds::lfo2Sync, paramIds::lfo1Song, paramIds::lfo2Song, paramIds::delaySync })
        testSupport::setParameter (processor.apvts, id, 1.0f);

    testSupport::setParameter (processor.apvts, paramIds::modSrc[3], static_cast<float> (modSourceStepSeq));
    ScriptedPlayHead playHead;
    // The processor keeps a plain pointer, and the play head is declared later and so destroyed
    // first. The pointer has to be cleared before the test ends.
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 256);

    // Ordinary tempos sit among the impossible ones, so the processor also has to return from a
    // bad value to a good one. Tempo and position are drawn separately, giving 11 * 7 = 77
    // pairings.
    const double tempos[] { 120.0, 0.0, -90.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1.0e-9, 1.0e9, 999.0, 20.0, std::numeric_limits<double>::denorm_min() };
    const double positions[] { 0.0, -4.0, 1.0e12, std::numeric_limits<double>::quiet_NaN(), 3.75, -1.0e-300, std::numeric_limits<double>::infinity() };

    Buffer block (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (4);
    AudioWatch watch;
    int clock = 0;
    const auto blocks = longStressRun() ? 20000 : 1500;

    for (int i = 0; i < blocks; ++i)
    {
        playHead.position.setBpm (tempos[random.nextInt ((int) std::size (tempos))]);
        playHead.position.setPpqPosition (positions[random.nextInt ((int) std::size (positions))]);
        playHead.position.setIsPlaying (random.nextBool());
        playHead.hasPosition = random.nextInt (10) != 0;

        // This must follow setBpm, which would otherwise put a tempo back. It gives a position
        // that lacks only its tempo.
        if (random.nextInt (7) == 0)
            playHead.position.setBpm ({});

        fillBlock (block, 2, random, clock);
        watch.process (processor, block, midi);
    }

    processor.setPlayHead (nullptr);
    expectHealthy (watch);

    // A tempo of 1e-9 or 1e9 must not stall or spin anything: every block stays cheap (the
    // thread's own CPU time, whatever else the machine runs).
    EXPECT_LT (watch.slowestBlockCpuSeconds, 0.25);
    // The short run is 1500 * 256 samples, 8 seconds of audio, so the total bound catches a
    // general slowdown that no single block would reveal.
    EXPECT_LT (watch.cpuSeconds, longStressRun() ? 600.0 : 60.0);

    // Whatever tempo came last, the stored one must be usable. A phase that once became NaN would
    // stay NaN through every later addition, so checking at the end is enough to catch it.
    const auto bpm = processor.hostBpm.load();
    EXPECT_TRUE (std::isfinite (bpm) && bpm > 0.0);
    EXPECT_TRUE (std::isfinite (processor.lfo1.phase));
    EXPECT_TRUE (std::isfinite (processor.sequencer.phase));
}

TEST (HostAbuse, MidiFloodsAndSysEx)
{
    OrvaneProcessor processor;
    switchEverythingOn (processor.apvts);
    processor.prepareToPlay (48000.0, 512);

    Buffer block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (12);
    AudioWatch watch;
    int clock = 0;
    std::vector<juce::uint8> sysex (4096);

    // SysEx data bytes must keep the top bit clear, hence values from 0 to 127.
    for (auto& byte : sysex)
        byte = static_cast<juce::uint8> (random.nextInt (128));

    const auto blocks = longStressRun() ? 5000 : 300;

    for (int i = 0; i < blocks; ++i)
    {
        // Without this the events of earlier blocks could pile up in the buffer.
        midi.clear();

        // With six equally likely kinds, about 100 of the 600 events are SysEx. At some 2000 bytes
        // each, that is around 200 KB of MIDI in one block.
        for (int event = 0; event < 600; ++event)
        {
            const auto position = random.nextInt (512);

            switch (random.nextInt (6))
            {
                // Velocity may be 0, which MIDI treats as a note-off, so notes also end this way.
                case 0:  midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), random.nextInt (128), (juce::uint8) random.nextInt (128)), position); break;
                case 1:  midi.addEvent (juce::MidiMessage::noteOff (1 + random.nextInt (16), random.nextInt (128)), position); break;
                case 2:  midi.addEvent (juce::MidiMessage::controllerEvent (1 + random.nextInt (16), random.nextInt (128), random.nextInt (128)), position); break;
                case 3:  midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), 1 + random.nextInt ((int) sysex.size() - 1)), position); break;
                case 4:  midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), position); break;
                default: midi.addEvent (juce::MidiMessage::allNotesOff (1 + random.nextInt (16)), position); break;
            }
        }

        fillBlock (block, 2, random, clock);
        watch.process (processor, block, midi);
    }

    expectHealthy (watch);
}
