#include "TestSupport.h"

#include "effects/EffectHelpers.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testSupport;

namespace
{
constexpr double sampleRate = 48000.0;

/** Plays a tone for `toneSeconds`, then silence (or the tone on, with keepPlaying); the freeze
    engages just before `toneSeconds`. */
struct FrozenTone
{
    FrozenTone (int choice, double rate, int mode, double frequencyHz = 1000.0, bool keepPlaying = false)
        : fixture (rate, 512)
    {
        fixture.set (paramIds::fftSize, static_cast<float> (choice));
        fixture.set (paramIds::freezeMode, static_cast<float> (mode));
        fixture.prepare();

        const auto toneSamples = static_cast<int> (rate * toneSeconds);
        input = makeSine (frequencyHz, rate, static_cast<int> (rate * totalSeconds), 2, 0.5f);

        if (! keepPlaying)
            input.clear (toneSamples, input.getNumSamples() - toneSamples);

        output = fixture.run (input, 512, [this, toneSamples] (int start)
        {
            if (start >= toneSamples - 8192 && ! engaged)
            {
                fixture.set (paramIds::freezeActive, 1.0f);
                engaged = true;
            }
        });
    }

    static constexpr double toneSeconds = 1.0;
    static constexpr double totalSeconds = 4.0;
    ProcessorFixture fixture;
    Buffer input;
    Buffer output;
    bool engaged = false;
};

/** The held-chord tests strike C3 G3 C4 E4 G4 (MIDI 48 55 60 64 67). makePianoChord stretches
    each note's partials by sqrt (1 + 0.0004 k^2); these three fundamentals stand clear of every
    other partial, so each can be measured alone within searchHalfWidthHz. */
struct ChordNote
{
    const char* name;
    double fundamentalHz;
};

const ChordNote clearChordNotes[] { { "C3", 130.8128 * std::sqrt (1.0004) }, { "G3", 195.9977 * std::sqrt (1.0004) }, { "E4", 329.6276 * std::sqrt (1.0004) } };
constexpr double searchHalfWidthHz = 20.0;

/** Five notes of equal strength: each sounds about 7 dB under the whole chord. */
constexpr double noteBelowChordDb = 12.0;
} // namespace

TEST (SpectralFreeze, DisengagedFramesPassUnchanged)
{
    SpectralFreeze freeze;
    freeze.prepare (sampleRate, 2048, 2);

    const auto spectrum = analyseFrame (makeNoise (2048, 1, 0.5f, 4), 0, 0, 2048);
    auto magnitudes = spectrum.magnitudes;
    auto phases = spectrum.phases;
    freeze.process (magnitudes.data(), phases.data(), 1025, 0);

    EXPECT_EQ (magnitudes, spectrum.magnitudes);
    EXPECT_EQ (phases, spectrum.phases);
}

TEST (SpectralFreeze, HeldToneKeepsItsLevelAndFrequency)
{
    // A held tone goes on as the tone it was, whether it sits on a bin or between two:
    // no beating of the bins of its lobe, no pull to a bin centre. In the Decay mode it
    // fades along a straight line in dB.
    struct Case
    {
        int choice;
        double frequencyHz;
    };

    const Case cases[] {
        { 0, 440.0 }, { 1, 440.0 }, { 2, 440.0 },
        { 0, binFrequency (20, 1024, sampleRate) }, { 1, binFrequency (60, 2048, sampleRate) }, { 2, binFrequency (150, 4096, sampleRate) },
        { 0, binFrequency (8, 1024, sampleRate) + 0.5 * binFrequency (1, 1024, sampleRate) },
        { 1, binFrequency (33, 2048, sampleRate) + 0.5 * binFrequency (1, 2048, sampleRate) },
        { 2, 110.0 }, { 1, 3137.0 }, { 0, 9871.0 },
    };

    for (const auto mode : { SpectralFreeze::staticMode, SpectralFreeze::decayMode })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (mode == SpectralFreeze::staticMode ? "Static, " : "Decay, ") + juce::String (fftSizeForChoice (c.choice))
                          + ", " + juce::String (c.frequencyHz, 2) + " Hz");
            FrozenTone frozen (c.choice, sampleRate, mode, c.frequencyHz);
            const auto start = static_cast<int> ((FrozenTone::toneSeconds + 0.2) * sampleRate);
            const auto length = static_cast<int> (2.5 * sampleRate);
            const auto window = wholePeriodsWindow (c.frequencyHz, sampleRate, 480);
            const auto levels = envelopeDb (frozen.output, 0, start, length, window);

            EXPECT_LT (envelopeSpreadDb (levels, mode == SpectralFreeze::decayMode), 0.5);
            EXPECT_NEAR (dominantFrequency (frozen.output, 0, sampleRate, start, 65536), c.frequencyHz, 0.5);

            if (mode == SpectralFreeze::staticMode)
            {
                EXPECT_NEAR (rmsDb (frozen.output, 0, start, length), rmsDb (frozen.input, 0, 0, static_cast<int> (sampleRate)), 0.5f);
            }
        }
    }
}

TEST (SpectralFreeze, HeldPianoChordHoldsWithoutBursts)
{
    // Frozen half a second after the strike, the chord holds. Its partials still beat
    // against each other as the struck chord's did, but nothing swells and fades at the
    // frame rate or twice it: the level's modulation there stays far below the level.
    // Accumulate goes on taking in the decaying chord; the other modes hold it after it stops.
    struct Case
    {
        const char* name;
        int mode;
        bool chordStops;
    };

    const Case cases[] {
        { "Static", SpectralFreeze::staticMode, true },
        { "Accumulate", SpectralFreeze::accumulateMode, false },
        { "Stochastic", SpectralFreeze::stochasticMode, true },
    };

    for (const auto& c : cases)
    {
        for (const auto choice : { 0, 1, 2 })
        {
            const auto fftSize = fftSizeForChoice (choice);
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (fftSize));
            ProcessorFixture fixture (sampleRate, 512);
            fixture.set (paramIds::fftSize, static_cast<float> (choice));
            fixture.set (paramIds::freezeMode, static_cast<float> (c.mode));
            fixture.prepare();

            auto input = makePianoChord ({ 48, 55, 60, 64, 67 }, sampleRate, static_cast<int> (3.5 * sampleRate));
            const auto stopSample = static_cast<int> (0.6 * sampleRate);

            if (c.chordStops)
                input.clear (stopSample, input.getNumSamples() - stopSample);

            const auto output = fixture.run (input, 512, [&] (int start)
            {
                if (start == 512 * 47)
                    fixture.set (paramIds::freezeActive, 1.0f);
            });

            const auto start = static_cast<int> (1.0 * sampleRate);
            const auto length = static_cast<int> (2.5 * sampleRate);
            const auto frameRateHz = sampleRate / fftSize;

            for (const auto modulationHz : { frameRateHz, 2.0 * frameRateHz })
            {
                SCOPED_TRACE (modulationHz);
                EXPECT_LT (envelopeModulationDb (output, 0, sampleRate, modulationHz, start, length), -30.0);
            }

            EXPECT_GT (rmsDb (output, 0, start, length), -40.0f);
        }
    }
}

TEST (SpectralFreeze, HeldChordsAndLowTonesCarryNothingBelowTenHertz)
{
    // A held tone turns every bin of its lobe at its frequency, but the lobe's mirror image at
    // minus that frequency, which reaches into the bins near 0 Hz, turns the other way, and
    // bin 0 is real. Held wrongly, they sweep an offset and a tone at the held tone's distance
    // from a multiple of the hop rate: 49 Hz at a frame of 4096 and 98 Hz at 2048 lie within
    // 5 Hz of one. Whatever is held, what lies below 10 Hz stays 60 dB under the whole, as in
    // the input; the chords' notes keep their pitch (the tests above and below).
    struct Material
    {
        const char* name;
        Buffer (*make) (int numSamples);
    };

    const Material materials[] {
        { "piano chord C2 G2 E3", [] (int n) { return makePianoChord ({ 36, 43, 52 }, sampleRate, n); } },
        { "piano chord C3 G3 E4", [] (int n) { return makePianoChord ({ 48, 55, 64 }, sampleRate, n); } },
        { "49 Hz sine", [] (int n) { return makeSine (49.0, sampleRate, n, 2, 0.5f); } },
        { "98 Hz sine", [] (int n) { return makeSine (98.0, sampleRate, n, 2, 0.5f); } },
    };

    struct Case
    {
        const char* name;
        int mode;
        bool inputStops;
        int engageBlock;   // 0: engaged before the first note, holding the attack as it comes in
    };

    const Case cases[] {
        { "Static", SpectralFreeze::staticMode, true, 47 },
        { "Static from the start", SpectralFreeze::staticMode, true, 0 },
        { "Accumulate", SpectralFreeze::accumulateMode, false, 47 },
        { "Decay", SpectralFreeze::decayMode, true, 47 },
    };

    constexpr double subSonicHz = 10.0;
    constexpr double largestSubSonicShareDb = -60.0;
    const auto totalSamples = static_cast<int> (2.5 * sampleRate);
    const auto stopSample = static_cast<int> (0.6 * sampleRate);
    const auto start = static_cast<int> (1.0 * sampleRate);
    const auto length = totalSamples - start;

    for (const auto& material : materials)
    {
        const auto source = material.make (totalSamples);

        for (const auto& c : cases)
        {
            for (const auto choice : { 0, 1, 2 })
            {
                const auto fftSize = fftSizeForChoice (choice);
                SCOPED_TRACE (juce::String (material.name) + ", " + c.name + ", " + juce::String (fftSize));
                ProcessorFixture fixture (sampleRate, 512);
                fixture.set (paramIds::fftSize, static_cast<float> (choice));
                fixture.set (paramIds::freezeMode, static_cast<float> (c.mode));
                fixture.prepare();

                auto input = source;

                if (c.inputStops)
                    input.clear (stopSample, totalSamples - stopSample);

                const auto output = fixture.run (input, 512, [&] (int blockStart)
                {
                    if (blockStart == 512 * c.engageBlock)
                        fixture.set (paramIds::freezeActive, 1.0f);
                });

                const auto totalDb = bandPowerDb (output, 0, sampleRate, 0.0, 0.5 * sampleRate, start, length);
                const auto subSonicDb = bandPowerDb (output, 0, sampleRate, 0.0, subSonicHz, start, length);
                EXPECT_GT (totalDb, -60.0);
                EXPECT_LT (subSonicDb - totalDb, largestSubSonicShareDb);
            }
        }
    }
}

TEST (SpectralFreeze, HeldFrameHoldsOnlyWhatTheInputFrameHad)
{
    // Whenever it is caught, the first frames of a stream included, a held frame sounds as the
    // input frame it was caught from: no octave band of the held sound stands above that
    // frame's, and nothing comes up below the input's lowest partial. The input fades out
    // after the caught frame, so the Accumulate mode holds what it took in.
    struct Material
    {
        const char* name;
        std::function<Buffer (int numSamples)> make;
        std::function<double (int catchStart)> lowestPartialHz;   // of the caught frame
        std::function<int (int fftSize)> midStreamEngage;   // input sample at which the freeze engages mid-stream
    };

    static constexpr int drumLead = static_cast<int> (0.05 * sampleRate);   // before makeDrumHits' first hit: taken away
    static constexpr int hitsSpacing = static_cast<int> (0.25 * sampleRate);
    static constexpr int secondKick = 6 * 4096;
    const auto stretched = [] (double hz) { return hz * std::sqrt (1.0004); };   // makePianoLike's first partial

    const Material materials[] {
        // makeDrumHits' kick falls from 150 Hz toward 50 Hz. A kick starts the stream, a kick
        // starts again at secondKick (a whole number of hops at every frame size), and there
        // the freeze catches it at the same point as the first.
        { "drums",
          [] (int n)
          {
              const auto hits = makeDrumHits (sampleRate, n + drumLead, 2, 9).audio;
              Buffer drums (2, n);
              drums.clear();

              for (int channel = 0; channel < 2; ++channel)
              {
                  drums.copyFrom (channel, 0, hits, channel, drumLead, secondKick);
                  drums.copyFrom (channel, secondKick, hits, channel, drumLead, std::min (n - secondKick, hitsSpacing));
              }

              return drums;
          },
          [] (int) { return 50.0; },
          [] (int fftSize) { return secondKick + fftSize / 4 + fftSize; } },
        // makeBassLine: E1 (41.2 Hz) from the start, D2 (73.4 Hz) from 1 s on.
        { "bass", [] (int n) { return makeBassLine (sampleRate, n); },
          [] (int catchStart) { return catchStart < static_cast<int> (0.25 * sampleRate) ? 41.2034 : 73.4162; },
          [] (int) { return static_cast<int> (1.1 * sampleRate); } },
        // makePianoLike: C4 (261.6 Hz) from the start, B3 (246.9 Hz), its lowest note, from 1.6 s on.
        { "piano", [] (int n) { return makePianoLike (sampleRate, n); },
          [stretched] (int catchStart) { return stretched (catchStart < static_cast<int> (1.6 * sampleRate) ? 261.63 : 246.94); },
          [] (int) { return static_cast<int> (1.9 * sampleRate); } },
    };

    struct Mode
    {
        const char* name;
        int mode;
    };

    const Mode modes[] {
        { "Static", SpectralFreeze::staticMode }, { "Accumulate", SpectralFreeze::accumulateMode },
        { "Decay", SpectralFreeze::decayMode }, { "Stochastic", SpectralFreeze::stochasticMode },
    };

    constexpr double octaveCentresHz[] { 31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
    constexpr int fewestBandBins = 2;           // a narrower band measures where a lobe's edge falls
    constexpr double bandsConsideredDb = 40.0;  // bands this far under the caught frame's loudest count

    // Held lobes sound as steady tones: a frame that sweeps within itself (a kick's first
    // milliseconds falling an octave) comes out a little louder in a band well under its
    // loudest, wherever it is caught: 1.1 to 1.3 dB in the 250 Hz band at a frame of 1024.
    constexpr double largestExcessDb = 1.5;
    constexpr double largestBelowDb = -60.0;    // share of the held sound below the lowest partial
    constexpr double belowPartialHz = 5.0;      // "below" starts this far under it
    constexpr double fadeSeconds = 0.1;
    const auto heldSamples = static_cast<int> (1.0 * sampleRate);

    for (const auto& material : materials)
    {
        for (const auto& m : modes)
        {
            for (const auto fftSize : { 1024, 2048, 4096 })
            {
                const auto hop = fftSize / 4;

                for (const auto engage : { 0, material.midStreamEngage (fftSize) / hop * hop })
                {
                    SCOPED_TRACE (juce::String (material.name) + ", " + m.name + ", " + juce::String (fftSize)
                                  + (engage == 0 ? ", from sample 0" : ", mid-stream"));

                    // Engaged from the start, the freeze holds the first frame that follows one
                    // lying wholly in the stream; mid-stream, the last frame before it engages.
                    const auto catchStart = engage == 0 ? hop : engage - fftSize;
                    const auto catchEnd = catchStart + fftSize;
                    const auto measureStart = catchEnd + 2 * fftSize;
                    auto input = material.make (measureStart + heldSamples);
                    const auto fadeSamples = static_cast<int> (fadeSeconds * sampleRate);

                    for (int channel = 0; channel < 2; ++channel)
                    {
                        input.applyGainRamp (channel, catchEnd, fadeSamples, 1.0f, 0.0f);
                        input.clear (channel, catchEnd + fadeSamples, input.getNumSamples() - catchEnd - fadeSamples);
                    }

                    ProcessorFixture fixture (sampleRate, hop);
                    fixture.set (paramIds::fftSize, static_cast<float> (fftSizeChoiceIndex (fftSize)));
                    fixture.set (paramIds::freezeMode, static_cast<float> (m.mode));
                    fixture.prepare();
                    const auto output = fixture.run (input, hop, [&] (int start)
                    {
                        if (start == engage)
                            fixture.set (paramIds::freezeActive, 1.0f);
                    });

                    // Bands of the held sound's short-time spectrum against the caught frame's.
                    const auto caught = analyseFrame (input, 0, catchStart, fftSize);
                    const auto held = meanFramePower (output, 0, measureStart, heldSamples, fftSize);
                    const auto binHz = sampleRate / fftSize;
                    std::vector<std::pair<double, double>> bandsDb;   // held, caught

                    for (const auto centreHz : octaveCentresHz)
                    {
                        double heldPower = 0.0;
                        double caughtPower = 0.0;
                        auto bins = 0;

                        for (int bin = 1; bin <= fftSize / 2; ++bin)
                        {
                            if (bin * binHz >= centreHz / std::sqrt (2.0) && bin * binHz < centreHz * std::sqrt (2.0))
                            {
                                heldPower += held[(size_t) bin];
                                caughtPower += static_cast<double> (caught.magnitudes[(size_t) bin]) * caught.magnitudes[(size_t) bin];
                                ++bins;
                            }
                        }

                        if (bins >= fewestBandBins)
                            bandsDb.emplace_back (10.0 * std::log10 (heldPower + 1.0e-30), 10.0 * std::log10 (caughtPower + 1.0e-30));
                    }

                    auto loudestCaughtDb = -300.0;

                    for (const auto& band : bandsDb)
                        loudestCaughtDb = std::max (loudestCaughtDb, band.second);

                    for (const auto& band : bandsDb)
                    {
                        if (band.second > loudestCaughtDb - bandsConsideredDb)
                        {
                            EXPECT_LT (band.first - band.second, largestExcessDb);
                        }
                    }

                    // Below the lowest partial, over a long window that tells the held tones apart.
                    // The Stochastic mode's phase walk (up to 0.3 rad either way per hop) widens
                    // every held partial into a line of half-width gamma = variance / (4 pi hop);
                    // a share gamma / (pi f) of it lies more than f below it.
                    const auto belowHz = material.lowestPartialHz (catchStart) - belowPartialHz;
                    const auto totalDb = bandPowerDb (output, 0, sampleRate, 0.0, 0.5 * sampleRate, measureStart, heldSamples);
                    const auto belowDb = bandPowerDb (output, 0, sampleRate, 0.0, belowHz, measureStart, heldSamples) - totalDb;
                    const auto walkHalfWidthHz = (0.3 * 0.3 / 3.0) / (4.0 * juce::MathConstants<double>::pi * hop / sampleRate);
                    const auto walkBelowDb = 10.0 * std::log10 (walkHalfWidthHz / (juce::MathConstants<double>::pi * belowPartialHz));

                    EXPECT_GT (totalDb, -80.0);
                    EXPECT_LT (belowDb, m.mode == SpectralFreeze::stochasticMode ? walkBelowDb : largestBelowDb);
                }
            }
        }
    }
}

TEST (SpectralFreeze, HeldPianoChordKeepsEachNoteInTune)
{
    // A chord of low notes (C3 G3 C4 E4 G4) frozen half a second after the strike keeps
    // every note at its own pitch and level in every mode. At 2048 C3 and G3 lie under three
    // bins apart: each keeps a lobe of its own instead of turning with its louder neighbour
    // (which would sound it near 102 Hz, or not at all). At 1024 the two lie 1.4 bins apart
    // and share one lobe, as they would in any frame that short, so that size is not asked.
    // Each held note's frequency comes from one hop's phase advance, which the neighbouring
    // note's leakage bends by up to about 0.8 Hz at 2048; Stochastic's random walk strays
    // further by design (see AccumulateAndStochasticHoldAToneInTune).
    struct Case
    {
        const char* name;
        int mode;
        bool chordStops;
        double toleranceHz;
    };

    const Case cases[] {
        { "Static", SpectralFreeze::staticMode, true, 1.0 },
        { "Accumulate", SpectralFreeze::accumulateMode, false, 1.0 },
        { "Decay", SpectralFreeze::decayMode, true, 1.0 },
        { "Stochastic", SpectralFreeze::stochasticMode, true, 1.5 },
    };

    constexpr int measuredSamples = 65536;

    for (const auto& c : cases)
    {
        for (const auto choice : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (fftSizeForChoice (choice)));
            ProcessorFixture fixture (sampleRate, 512);
            fixture.set (paramIds::fftSize, static_cast<float> (choice));
            fixture.set (paramIds::freezeMode, static_cast<float> (c.mode));
            fixture.prepare();

            auto input = makePianoChord ({ 48, 55, 60, 64, 67 }, sampleRate, static_cast<int> (2.5 * sampleRate));
            const auto stopSample = static_cast<int> (0.6 * sampleRate);

            if (c.chordStops)
                input.clear (stopSample, input.getNumSamples() - stopSample);

            const auto output = fixture.run (input, 512, [&] (int start)
            {
                if (start == 512 * 47)
                    fixture.set (paramIds::freezeActive, 1.0f);
            });

            const auto start = static_cast<int> (1.0 * sampleRate);
            const auto chordDb = rmsDb (output, 0, start, measuredSamples);

            for (const auto& note : clearChordNotes)
            {
                SCOPED_TRACE (note.name);
                const auto measuredHz = dominantFrequencyIn (output, 0, sampleRate, note.fundamentalHz - searchHalfWidthHz,
                                                             note.fundamentalHz + searchHalfWidthHz, start, measuredSamples);
                EXPECT_NEAR (measuredHz, note.fundamentalHz, c.toleranceHz);
                EXPECT_GT (bandLevelDb (output, 0, sampleRate, note.fundamentalHz, start, measuredSamples), chordDb - noteBelowChordDb);
            }
        }
    }
}

TEST (SpectralFreeze, AccumulateAndStochasticHoldAToneInTune)
{
    // Accumulate goes on blending in the steady tone; Stochastic holds it after the input
    // stops, turning it by a random step every hop. Either way the tone keeps its frequency,
    // on a bin or between two, and its lobe stays whole: no beating of its bins at the
    // frame rate, and the level of the tone that came in. Stochastic's phase walks at random
    // by design, up to 0.3 rad a hop, so over these 2.5 s its mean frequency strays by up to
    // about a hertz at the shortest hop; a tone pulled to bin centres would be 10 to 30 Hz off.
    struct Case
    {
        int choice;
        double frequencyHz;
    };

    const Case cases[] {
        { 0, 440.0 }, { 1, 440.0 }, { 2, 440.0 },
        { 0, binFrequency (23, 1024, sampleRate) }, { 1, binFrequency (43, 2048, sampleRate) }, { 2, binFrequency (83, 4096, sampleRate) },
        { 0, binFrequency (23, 1024, sampleRate) + 0.5 * binFrequency (1, 1024, sampleRate) },
        { 1, binFrequency (43, 2048, sampleRate) + 0.5 * binFrequency (1, 2048, sampleRate) },
        { 2, binFrequency (83, 4096, sampleRate) + 0.5 * binFrequency (1, 4096, sampleRate) },
    };

    for (const auto mode : { SpectralFreeze::accumulateMode, SpectralFreeze::stochasticMode })
    {
        const auto toleranceHz = mode == SpectralFreeze::accumulateMode ? 0.5 : 1.5;

        for (const auto& c : cases)
        {
            const auto fftSize = fftSizeForChoice (c.choice);
            SCOPED_TRACE (juce::String (mode == SpectralFreeze::accumulateMode ? "Accumulate, " : "Stochastic, ") + juce::String (fftSize)
                          + ", " + juce::String (c.frequencyHz, 2) + " Hz");
            FrozenTone frozen (c.choice, sampleRate, mode, c.frequencyHz, mode == SpectralFreeze::accumulateMode);
            const auto start = static_cast<int> ((FrozenTone::toneSeconds + 0.2) * sampleRate);
            const auto length = static_cast<int> (2.5 * sampleRate);
            const auto inputDb = rmsDb (frozen.input, 0, 0, static_cast<int> (sampleRate));

            EXPECT_NEAR (dominantFrequency (frozen.output, 0, sampleRate, start, length), c.frequencyHz, toleranceHz);
            EXPECT_LT (envelopeModulationDb (frozen.output, 0, sampleRate, sampleRate / fftSize, start, length), -30.0);
            EXPECT_NEAR (rmsDb (frozen.output, 0, start, length), inputDb, 0.5f);

            if (mode == SpectralFreeze::accumulateMode)
            {
                const auto levels = envelopeDb (frozen.output, 0, start, length, wholePeriodsWindow (c.frequencyHz, sampleRate, 480));
                EXPECT_LT (envelopeSpreadDb (levels), 1.0);
            }
        }
    }
}

TEST (SpectralFreeze, AccumulateTakesInANewToneAtItsOwnPitchAndLevel)
{
    // Frozen on one tone, Accumulate is then fed another: the held tone fades, the new one
    // grows to its own level at its own pitch, whole, although the phases it is given are
    // the freeze's, not the input's.
    for (const auto choice : { 0, 1, 2 })
    {
        const auto fftSize = fftSizeForChoice (choice);

        for (const auto newHz : { 660.0, binFrequency (31 * fftSize / 1024, fftSize, sampleRate) })
        {
            SCOPED_TRACE (juce::String (fftSize) + ", " + juce::String (newHz, 2) + " Hz");
            ProcessorFixture fixture (sampleRate, 512);
            fixture.set (paramIds::fftSize, static_cast<float> (choice));
            fixture.set (paramIds::freezeMode, static_cast<float> (SpectralFreeze::accumulateMode));
            fixture.set (paramIds::freezeActive, 1.0f);
            fixture.prepare();

            const auto total = static_cast<int> (5.0 * sampleRate);
            const auto change = static_cast<int> (sampleRate);
            auto input = makeSine (440.0, sampleRate, total, 2, 0.5f);
            const auto newTone = makeSine (newHz, sampleRate, total, 2, 0.5f);

            for (int channel = 0; channel < 2; ++channel)
                input.copyFrom (channel, change, newTone, channel, change, total - change);

            const auto output = fixture.run (input);
            const auto start = static_cast<int> (3.0 * sampleRate);
            const auto length = static_cast<int> (1.9 * sampleRate);
            const auto levels = envelopeDb (output, 0, start, length, wholePeriodsWindow (newHz, sampleRate, 480));

            EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, start, length), newHz, 1.0);
            EXPECT_NEAR (rmsDb (output, 0, start, length), rmsDb (input, 0, start, length), 0.5f);
            EXPECT_LT (envelopeSpreadDb (levels), 1.0);
            EXPECT_LT (residualAfterToneDb (output, 0, sampleRate, newHz, start, length), -30.0);
        }
    }
}

TEST (SpectralFreeze, DecayFallsAtTheSameRateAtEveryFrameSizeAndSampleRate)
{
    // 0.98 per reference hop of 0.011609977 s is -15.11 dB per second.
    const auto expectedDbPerSecond = 20.0 * std::log10 (0.98) / 0.011609977;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto choice : { 0, 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, size " + juce::String (fftSizeForChoice (choice)));
            FrozenTone frozen (choice, rate, SpectralFreeze::decayMode);
            const auto start = static_cast<int> ((FrozenTone::toneSeconds + 0.3) * rate);
            const auto rateDb = decayRateDbPerSecond (frozen.output, 0, rate, start, static_cast<int> (2.0 * rate), 4096 * 2);
            EXPECT_NEAR (rateDb, expectedDbPerSecond, 0.6);
        }
    }
}

TEST (SpectralFreeze, AccumulateBlendsTowardTheInputAtTheRescaledRate)
{
    // Captured silence, then a constant magnitude of 1: the held value after t seconds is
    // 1 - 0.95^(t / reference hop), whatever the hop.
    for (const auto fftSize : { 1024, 2048, 4096 })
    {
        SCOPED_TRACE (fftSize);
        SpectralFreeze freeze;
        freeze.prepare (sampleRate, fftSize, 2);
        freeze.mode = SpectralFreeze::accumulateMode;

        const auto numBins = fftSize / 2 + 1;
        std::vector<float> magnitudes ((size_t) numBins, 0.0f);
        std::vector<float> phases ((size_t) numBins, 0.0f);
        freeze.process (magnitudes.data(), phases.data(), numBins, 0);

        freeze.active = true;
        const auto hopSeconds = (fftSize / 4) / sampleRate;
        const auto frames = static_cast<int> (std::lround (0.2 / hopSeconds));

        for (int frame = 0; frame < frames; ++frame)
        {
            std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
            freeze.process (magnitudes.data(), phases.data(), numBins, 0);
        }

        const auto elapsed = frames * hopSeconds;
        EXPECT_NEAR (magnitudes[100], 1.0 - std::pow (0.95, elapsed / 0.011609977), 1.0e-4);
    }
}

TEST (SpectralFreeze, AccumulateAtTheReferenceHopTakesFivePercentPerFrame)
{
    SpectralFreeze freeze;
    freeze.prepare (44100.0, 2048, 2);
    freeze.mode = SpectralFreeze::accumulateMode;
    std::vector<float> magnitudes (1025, 0.0f);
    std::vector<float> phases (1025, 0.0f);
    freeze.process (magnitudes.data(), phases.data(), 1025, 0);

    freeze.active = true;
    std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
    freeze.process (magnitudes.data(), phases.data(), 1025, 0);
    EXPECT_NEAR (magnitudes[10], 0.05f, 1.0e-6f);

    std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
    freeze.process (magnitudes.data(), phases.data(), 1025, 0);
    EXPECT_NEAR (magnitudes[10], 0.0975f, 1.0e-6f);
}

TEST (SpectralFreeze, StochasticKeepsTheSpectrumAndDiffersBetweenChannels)
{
    FrozenTone frozen (1, sampleRate, SpectralFreeze::stochasticMode, binFrequency (43, 2048, sampleRate));
    const auto late = static_cast<int> (2.5 * sampleRate);
    const auto length = 16384;
    const auto& out = frozen.output;

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (dominantFrequency (out, channel, sampleRate, late, length), binFrequency (43, 2048, sampleRate), 5.0);
        EXPECT_GT (rmsDb (out, channel, late, length), -20.0f);
    }

    // The two channels wander apart: they no longer null against each other.
    EXPECT_GT (nullDepthDb (out, [&] { Buffer right (1, out.getNumSamples()); right.copyFrom (0, 0, out, 1, 0, out.getNumSamples()); return right; }(), 0, late, length), -10.0f);
}

TEST (SpectralFreeze, StochasticPhasesWanderAtMostPointThreeRadiansPerFrame)
{
    SpectralFreeze freeze;
    freeze.prepare (44100.0, 2048, 2);
    freeze.mode = SpectralFreeze::stochasticMode;
    std::vector<float> magnitudes (1025, 1.0f);
    std::vector<float> phases (1025, 0.0f);
    freeze.process (magnitudes.data(), phases.data(), 1025, 0);
    freeze.active = true;

    auto previous = phases;
    const auto stepPerBin = 512.0f * effectHelpers::twoPi / 2048.0f;
    float largestDeviation = 0.0f;

    for (int frame = 0; frame < 50; ++frame)
    {
        freeze.process (magnitudes.data(), phases.data(), 1025, 0);

        for (int bin = 0; bin < 1025; ++bin)
        {
            const auto deviation = std::abs (effectHelpers::wrapPhase (phases[(size_t) bin] - previous[(size_t) bin] - static_cast<float> (bin) * stepPerBin));
            largestDeviation = std::max (largestDeviation, deviation);
        }

        previous = phases;
    }

    EXPECT_LE (largestDeviation, 0.3f + 1.0e-4f);
    EXPECT_GT (largestDeviation, 0.25f);
}

TEST (SpectralFreeze, MidiNoteHoldsAndReleasesTheFreeze)
{
    ProcessorFixture fixture (sampleRate, 512);
    fixture.set (paramIds::midiFreezeToggle, 1.0f);
    auto input = makeSine (1000.0, sampleRate, static_cast<int> (3.0 * sampleRate), 2, 0.5f);
    input.clear (static_cast<int> (sampleRate), input.getNumSamples() - static_cast<int> (sampleRate));

    const auto output = fixture.run (input, 512, [&] (int start)
    {
        if (start == 512 * 80)
            fixture.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        if (start == 512 * 190)
            fixture.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    });

    // Held: the tone sounds on after the input stopped; released: silence follows the silent input.
    EXPECT_GT (rmsDb (output, 0, 512 * 150, 4096), -15.0f);
    EXPECT_LT (rmsDb (output, 0, 512 * 200, 4096), -100.0f);
}

TEST (SpectralFreeze, FrameSizeChangeWhileFrozenKeepsPitchAndLevel)
{
    struct Case
    {
        int fromChoice;
        int toChoice;
        double frequencyHz;
    };

    const Case cases[] {
        { 1, 0, 1000.0 }, { 1, 2, 1000.0 }, { 0, 2, 440.0 }, { 2, 0, 2500.0 }, { 1, 0, binFrequency (64, 2048, sampleRate) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (fftSizeForChoice (c.fromChoice)) + " to " + juce::String (fftSizeForChoice (c.toChoice))
                      + " at " + juce::String (c.frequencyHz) + " Hz");
        ProcessorFixture fixture (sampleRate, 512);
        fixture.set (paramIds::fftSize, static_cast<float> (c.fromChoice));
        fixture.prepare();

        // Quiet enough that the output limiter never touches the peaks of the restarted phases.
        auto input = makeSine (c.frequencyHz, sampleRate, static_cast<int> (5.0 * sampleRate), 2, 0.1f);
        input.clear (static_cast<int> (sampleRate), input.getNumSamples() - static_cast<int> (sampleRate));

        const auto output = fixture.run (input, 512, [&] (int start)
        {
            if (start == 512 * 80)
                fixture.set (paramIds::freezeActive, 1.0f);

            if (start == 512 * 250)
                fixture.set (paramIds::fftSize, static_cast<float> (c.toChoice));
        });

        // A held tone sounds at bin centres: it stays within half a bin of the coarser grid.
        const auto before = static_cast<int> (1.8 * sampleRate);
        const auto after = static_cast<int> (3.8 * sampleRate);
        const auto length = 32768;
        const auto halfCoarseBinHz = 0.5 * binFrequency (1, std::min (fftSizeForChoice (c.fromChoice), fftSizeForChoice (c.toChoice)), sampleRate);
        EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, before, length), c.frequencyHz, halfCoarseBinHz);
        EXPECT_NEAR (dominantFrequency (output, 0, sampleRate, after, length), c.frequencyHz, halfCoarseBinHz);
        EXPECT_NEAR (rmsDb (output, 0, after, length), rmsDb (output, 0, before, length), 1.0f);
    }
}

TEST (SpectralFreeze, FrameSizeChangeWhileFrozenKeepsEachNoteOfAChord)
{
    // A chord held at 2048 moves to the new frame size lobe by lobe: C3 and G3, under three
    // bins apart, move as two notes, and each note keeps its pitch and its share of the level,
    // even at 1024, where a chord frozen afresh could not keep them apart.
    constexpr int measuredSamples = 65536;

    for (const auto toChoice : { 2, 0 })
    {
        SCOPED_TRACE (juce::String ("2048 to ") + juce::String (fftSizeForChoice (toChoice)));
        ProcessorFixture fixture (sampleRate, 512);
        fixture.set (paramIds::fftSize, 1.0f);
        fixture.prepare();

        auto input = makePianoChord ({ 48, 55, 60, 64, 67 }, sampleRate, static_cast<int> (4.0 * sampleRate));
        const auto stopSample = static_cast<int> (0.6 * sampleRate);
        input.clear (stopSample, input.getNumSamples() - stopSample);

        const auto output = fixture.run (input, 512, [&] (int start)
        {
            if (start == 512 * 47)
                fixture.set (paramIds::freezeActive, 1.0f);

            if (start == 512 * 200)
                fixture.set (paramIds::fftSize, static_cast<float> (toChoice));
        });

        const auto start = 512 * 260;
        const auto chordDb = rmsDb (output, 0, start, measuredSamples);

        for (const auto& note : clearChordNotes)
        {
            SCOPED_TRACE (note.name);
            const auto measuredHz = dominantFrequencyIn (output, 0, sampleRate, note.fundamentalHz - searchHalfWidthHz,
                                                         note.fundamentalHz + searchHalfWidthHz, start, measuredSamples);
            EXPECT_NEAR (measuredHz, note.fundamentalHz, 1.0);
            EXPECT_GT (bandLevelDb (output, 0, sampleRate, note.fundamentalHz, start, measuredSamples), chordDb - noteBelowChordDb);
        }
    }
}

TEST (SpectralFreeze, EngagedOnTheFirstFrameHoldsThatFrameAdvancedOneHop)
{
    SpectralFreeze freeze;
    freeze.prepare (44100.0, 2048, 2);
    freeze.active = true;

    std::vector<float> magnitudes (1025, 2.0f);
    std::vector<float> phases (1025, 0.25f);
    freeze.process (magnitudes.data(), phases.data(), 1025, 1);

    const auto stepPerBin = 512.0f * effectHelpers::twoPi / 2048.0f;
    EXPECT_EQ (magnitudes[7], 2.0f);
    EXPECT_NEAR (phases[0], 0.25f, 1.0e-6f);
    EXPECT_NEAR (phases[1], effectHelpers::wrapPhase (0.25f + stepPerBin), 1.0e-5f);
}

TEST (SpectralFreeze, LeavesChannelsAboveOneUntouched)
{
    SpectralFreeze freeze;
    freeze.prepare (sampleRate, 2048, 4);
    freeze.active = true;
    std::vector<float> magnitudes (1025, 3.0f);
    std::vector<float> phases (1025, 0.5f);
    freeze.process (magnitudes.data(), phases.data(), 1025, 2);
    EXPECT_EQ (magnitudes[5], 3.0f);
    EXPECT_EQ (phases[5], 0.5f);
}
