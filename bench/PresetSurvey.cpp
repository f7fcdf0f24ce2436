// brindle_preset_survey: renders every factory preset over generated speech-, piano-,
// drum- and bass-like material through the processor and prints one CSV row per preset and
// material with what a listener would notice first: level, peak, clicks, level dips, energy
// below 10 Hz and above 20 kHz, and the level of each octave band.
//
//   brindle_preset_survey [--seconds S] [--rate R] [--block B] [--preset NAME] > survey.csv
//
// Two surveys of two builds compare with bench/compare_surveys.py. The user preset folder
// is pointed at an empty temporary folder, so only the factory presets are rendered.
//
// Null mode: with --write-raw FOLDER every render's whole output (both channels, 32-bit
// floats, left then right) is written to FOLDER; with --null-against FOLDER each render
// is set against the file of the same name there and one row per preset or setting gives
// its worst null (the difference's level relative to the reference's, in dB) and the
// difference's loudest sample in dBFS. Besides the factory presets, null mode renders
// every effect on its own and all of them together, at each frame size:
//
//   brindle_preset_survey --seconds 3 --write-raw /tmp/before
//   brindle_preset_survey --seconds 3 --null-against /tmp/before
//
// Some settings turn differences of rounding into differences of fine detail far above it
// (the pitch effects' peak choices, the phases of near-silent bins that the blur or the
// morph give a loud magnitude). --input-gain-db G scales the input by G dB: against a
// render of the same build without it, a gain of 1e-6 dB (the input changed by 1.2e-7,
// about 140 dB down) shows how far each setting's output moves for a change of rounding,
// the floor below which no change of arithmetic can be told apart from one.

#include "engine/ParameterIds.h"
#include "processor/OrvaneProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Buffer = juce::AudioBuffer<float>;

constexpr double twoPi = juce::MathConstants<double>::twoPi;

//==============================================================================
// Material

struct Resonator
{
    void set (double frequencyHz, double bandwidthHz, double sampleRate)
    {
        const auto radius = std::exp (-juce::MathConstants<double>::pi * bandwidthHz / sampleRate);
        a1 = 2.0 * radius * std::cos (twoPi * frequencyHz / sampleRate);
        a2 = -radius * radius;
        gain = 1.0 - radius;
    }

    double process (double input)
    {
        const auto output = gain * input + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = output;
        return output;
    }

    double a1 = 0.0, a2 = 0.0, gain = 0.0, y1 = 0.0, y2 = 0.0;
};

/** Voiced syllables (harmonics of a gliding pitch shaped by three formants of a vowel) with
    fricatives (band-passed noise) and pauses. */
Buffer makeSpeech (double sampleRate, int numSamples)
{
    Buffer out (2, numSamples);
    out.clear();
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    static constexpr double vowels[][3] { { 730, 1090, 2440 }, { 530, 1840, 2480 }, { 270, 2290, 3010 },
                                          { 570, 840, 2410 }, { 300, 870, 2240 } };
    constexpr int maxHarmonics = 48;
    Resonator hiss;
    hiss.set (5500.0, 3000.0, sampleRate);

    auto sample = 0;
    auto syllable = 0;
    auto pitchPhase = 0.0;
    auto previousNoise = 0.0;

    while (sample < numSamples)
    {
        const auto lengthSamples = (int) (sampleRate * (0.14 + 0.05 * (syllable % 4)));
        const auto* vowel = vowels[syllable % 5];
        const auto startHz = 110.0 + 25.0 * (syllable % 3);
        const auto endHz = startHz * ((syllable % 2) == 0 ? 1.18 : 0.86);

        // A short fricative before every third syllable.
        if (syllable % 3 == 2)
        {
            const auto fricativeSamples = (int) (0.07 * sampleRate);

            for (int n = 0; n < fricativeSamples && sample < numSamples; ++n, ++sample)
            {
                const auto envelope = std::sin (juce::MathConstants<double>::pi * n / fricativeSamples);
                const auto noise = uniform (random);
                const auto value = (float) (0.5 * envelope * hiss.process (noise - previousNoise));
                previousNoise = noise;
                out.setSample (0, sample, value);
                out.setSample (1, sample, value);
            }
        }

        for (int n = 0; n < lengthSamples && sample < numSamples; ++n, ++sample)
        {
            const auto progress = (double) n / lengthSamples;
            const auto pitchHz = startHz + (endHz - startHz) * progress;
            pitchPhase = std::fmod (pitchPhase + pitchHz / sampleRate, 1.0);
            auto value = 0.0;

            for (int harmonic = 1; harmonic <= maxHarmonics && harmonic * pitchHz < 5000.0; ++harmonic)
            {
                const auto frequency = harmonic * pitchHz;
                auto weight = 0.0;

                for (int formant = 0; formant < 3; ++formant)
                {
                    const auto bandwidth = 80.0 + 40.0 * formant;
                    const auto distance = (frequency - vowel[formant]) / bandwidth;
                    weight += 1.0 / ((1.0 + distance * distance) * (1 + formant));
                }

                value += weight * std::sin (twoPi * harmonic * pitchPhase) / std::sqrt ((double) harmonic);
            }

            const auto envelope = std::min (1.0, std::min (progress * 12.0, (1.0 - progress) * 6.0));
            out.setSample (0, sample, (float) (0.12 * envelope * value));
            out.setSample (1, sample, (float) (0.12 * envelope * value));
        }

        // A pause after every fourth syllable.
        if (syllable % 4 == 3)
            sample += (int) (0.18 * sampleRate);

        ++syllable;
    }

    return out;
}

/** Piano-like notes and chords: stretched partials with fast attacks and frequency-dependent decays. */
Buffer makePiano (double sampleRate, int numSamples)
{
    Buffer out (2, numSamples);
    out.clear();

    struct Note { double startSeconds; int midiNote; double velocity; };
    static constexpr Note notes[] { { 0.0, 48, 0.8 }, { 0.0, 55, 0.6 }, { 0.0, 64, 0.6 }, { 0.6, 67, 0.7 },
                                    { 1.1, 72, 0.7 }, { 1.6, 45, 0.8 }, { 1.6, 52, 0.6 }, { 1.6, 60, 0.6 },
                                    { 2.3, 76, 0.6 }, { 2.6, 74, 0.6 }, { 2.9, 71, 0.6 }, { 3.4, 41, 0.9 },
                                    { 3.4, 57, 0.6 }, { 3.4, 65, 0.6 }, { 4.4, 84, 0.5 }, { 4.7, 79, 0.5 } };

    for (const auto& note : notes)
    {
        const auto f0 = 440.0 * std::pow (2.0, (note.midiNote - 69) / 12.0);
        const auto start = (int) (note.startSeconds * sampleRate);
        const auto inharmonicity = 0.0004;

        for (int partial = 1; partial <= 16; ++partial)
        {
            const auto frequency = partial * f0 * std::sqrt (1.0 + inharmonicity * partial * partial);

            if (frequency > 0.45 * sampleRate)
                break;

            const auto amplitude = note.velocity * 0.08 / partial;
            const auto decayPerSecond = 1.2 + 0.35 * partial + frequency / 2000.0;
            const auto pan = 0.5 + 0.3 * std::sin (note.midiNote * 0.7);

            for (int sample = start; sample < numSamples; ++sample)
            {
                const auto t = (sample - start) / sampleRate;
                const auto envelope = std::min (1.0, t / 0.002) * std::exp (-decayPerSecond * t);

                if (envelope < 1.0e-5 && t > 0.01)
                    break;

                const auto value = amplitude * envelope * std::sin (twoPi * frequency * t + partial);
                out.getWritePointer (0)[sample] += (float) (value * (1.0 - pan) * 1.4);
                out.getWritePointer (1)[sample] += (float) (value * pan * 1.4);
            }
        }
    }

    return out;
}

/** A drum pattern at 120 bpm: kick (a falling sine with a click), snare (noise and a tone), closed hats. */
Buffer makeDrums (double sampleRate, int numSamples)
{
    Buffer out (2, numSamples);
    out.clear();
    std::mt19937 random (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    const auto eighthSamples = (int) (0.25 * sampleRate);

    for (int step = 0; step * eighthSamples < numSamples; ++step)
    {
        const auto start = step * eighthSamples;
        const auto isKick = (step % 4) == 0 || step % 8 == 7;
        const auto isSnare = (step % 4) == 2;
        auto previousNoise = 0.0;

        for (int sample = start; sample < std::min (numSamples, start + (int) (0.6 * sampleRate)); ++sample)
        {
            const auto t = (sample - start) / sampleRate;
            auto left = 0.0, right = 0.0;

            if (isKick)
            {
                const auto phase = twoPi * (45.0 * t + (150.0 - 45.0) * 0.035 * (1.0 - std::exp (-t / 0.035)));
                const auto value = 0.7 * std::exp (-t / 0.25) * std::sin (phase) + (t < 0.002 ? 0.3 * (1.0 - t / 0.002) : 0.0);
                left += value;
                right += value;
            }

            const auto noise = uniform (random);

            if (isSnare)
            {
                const auto value = std::exp (-t / 0.09) * (0.35 * noise + 0.25 * std::sin (twoPi * 185.0 * t));
                left += value;
                right += value * 0.9;
            }

            if (t < 0.06)
            {
                const auto highPassed = noise - previousNoise;
                const auto value = 0.12 * std::exp (-t / 0.018) * highPassed;
                left += value * 0.7;
                right += value;
            }

            previousNoise = noise;
            out.getWritePointer (0)[sample] += (float) left;
            out.getWritePointer (1)[sample] += (float) right;
        }
    }

    return out;
}

/** A bass line: band-limited saw notes from 41 to 110 Hz, legato, through a gentle low-pass. */
Buffer makeBass (double sampleRate, int numSamples)
{
    Buffer out (2, numSamples);
    out.clear();
    static constexpr int notes[] { 28, 28, 31, 33, 36, 33, 31, 40, 28, 35, 38, 33 };
    const auto noteSamples = (int) (0.5 * sampleRate);
    auto phase = 0.0;
    auto lowPassed = 0.0;
    const auto lowPassCoefficient = 1.0 - std::exp (-twoPi * 900.0 / sampleRate);

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto noteIndex = (sample / noteSamples) % (int) std::size (notes);
        const auto frequency = 440.0 * std::pow (2.0, (notes[noteIndex] - 69) / 12.0);
        const auto inNote = (sample % noteSamples) / sampleRate;
        phase += frequency / sampleRate;
        auto saw = 0.0;

        for (int harmonic = 1; harmonic * frequency < 2000.0; ++harmonic)
            saw += std::sin (twoPi * harmonic * phase) / (harmonic * std::sqrt ((double) harmonic));

        lowPassed += lowPassCoefficient * (saw - lowPassed);
        // Legato: each note's accent rises over 10 ms from the level the last one decayed to.
        const auto envelope = 0.8 + 0.2 * std::min (1.0, inNote / 0.01) * std::exp (-inNote / 0.15);
        out.setSample (0, sample, (float) (0.3 * envelope * lowPassed));
        out.setSample (1, sample, (float) (0.3 * envelope * lowPassed));
    }

    return out;
}

/** Two one-pole high-passes at 15 Hz over every channel: real recordings carry next to nothing
    below 10 Hz, so what a preset puts there shows. */
Buffer withoutSubsonics (Buffer buffer, double sampleRate)
{
    const auto coefficient = std::exp (-twoPi * 15.0 / sampleRate);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            auto* data = buffer.getWritePointer (channel);
            auto previousInput = 0.0, previousOutput = 0.0;

            for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
            {
                const auto output = coefficient * (previousOutput + data[sample] - previousInput);
                previousInput = data[sample];
                previousOutput = output;
                data[sample] = (float) output;
            }
        }
    }

    return buffer;
}

//==============================================================================
// Measurements

double toDb (double power) { return 10.0 * std::log10 (std::max (power, 1.0e-20)); }

double meanSquare (const float* data, int numSamples)
{
    auto sum = 0.0;

    for (int sample = 0; sample < numSamples; ++sample)
        sum += (double) data[sample] * data[sample];

    return numSamples > 0 ? sum / numSamples : 0.0;
}

/** Clicks: second differences more than 4 times the largest one elsewhere within 20 ms on either
    side (leaving out 1 ms around it, so a waveform's own sharp periodic features never count)
    and above about -60 dBFS; events closer than 5 ms count once. */
int countClicks (const float* data, int numSamples, double sampleRate)
{
    std::vector<float> curvature ((size_t) numSamples, 0.0f);

    for (int sample = 2; sample < numSamples; ++sample)
        curvature[(size_t) sample] = std::abs (data[sample] - 2.0f * data[sample - 1] + data[sample - 2]);

    const auto guard = std::max (1, (int) (0.001 * sampleRate));
    const auto reach = (int) (0.02 * sampleRate);
    const auto minimumGap = (int) (0.005 * sampleRate);

    // Largest value of each run of `guard` samples, so a window's largest value takes few reads.
    std::vector<float> blockMax ((size_t) (numSamples / guard + 1), 0.0f);

    for (int sample = 0; sample < numSamples; ++sample)
        blockMax[(size_t) (sample / guard)] = std::max (blockMax[(size_t) (sample / guard)], curvature[(size_t) sample]);

    auto clicks = 0;
    auto lastClick = -minimumGap;

    for (int sample = reach; sample < numSamples - reach; ++sample)
    {
        const auto value = curvature[(size_t) sample];

        if (value < 1.0e-3f || sample - lastClick < minimumGap)
            continue;

        const auto ownBlock = sample / guard;
        auto around = 0.0f;

        for (int block = (sample - reach) / guard; block <= (sample + reach) / guard; ++block)
            if (std::abs (block - ownBlock) > 1)
                around = std::max (around, blockMax[(size_t) block]);

        if (value > 4.0f * around)
        {
            ++clicks;
            lastClick = sample;
        }
    }

    return clicks;
}

/** Level dips: 10 ms windows more than 6 dB under the median of the 300 ms around them, where
    that median is above -50 dBFS; consecutive windows count once. */
int countDips (const float* data, int numSamples, double sampleRate)
{
    const auto window = (int) (0.01 * sampleRate);
    std::vector<double> levels;

    for (int start = 0; start + window <= numSamples; start += window)
        levels.push_back (toDb (meanSquare (data + start, window)));

    const auto reach = 15;
    auto dips = 0;
    auto inDip = false;

    for (int index = reach; index < (int) levels.size() - reach; ++index)
    {
        std::vector<double> around (levels.begin() + index - reach, levels.begin() + index + reach + 1);
        std::nth_element (around.begin(), around.begin() + reach, around.end());
        const auto median = around[(size_t) reach];
        const auto isDip = median > -50.0 && levels[(size_t) index] < median - 6.0;

        if (isDip && ! inDip)
            ++dips;

        inDip = isDip;
    }

    return dips;
}

struct BandLevels
{
    std::vector<double> octavesDb;   // 31.5 Hz to 16 kHz, relative to full scale
    double below10HzDb = 0.0;        // relative to the total
    double above20kHzDb = 0.0;       // relative to the total
};

constexpr double octaveCentresHz[] { 31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };

/** Welch-averaged power spectrum of both channels (Hann, 16384 points, half overlap), summed into bands. */
BandLevels bandLevels (const Buffer& buffer, int start, double sampleRate)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> work (2 * size);
    std::vector<double> power (size / 2 + 1, 0.0);
    std::vector<float> window (size);

    for (int index = 0; index < size; ++index)
        window[(size_t) index] = (float) (0.5 - 0.5 * std::cos (twoPi * index / size));

    auto frames = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        for (int offset = start; offset + size <= buffer.getNumSamples(); offset += size / 2)
        {
            const auto* data = buffer.getReadPointer (channel, offset);

            for (int index = 0; index < size; ++index)
                work[(size_t) index] = data[index] * window[(size_t) index];

            std::fill (work.begin() + size, work.end(), 0.0f);
            fft.performFrequencyOnlyForwardTransform (work.data());

            for (int bin = 0; bin <= size / 2; ++bin)
                power[(size_t) bin] += (double) work[(size_t) bin] * work[(size_t) bin];

            ++frames;
        }
    }

    BandLevels result;
    const auto binHz = sampleRate / size;
    // A full-scale sine puts (size / 4)^2 into its bin (Hann gain 1/2), times about 1.5 over its lobe.
    const auto fullScale = std::max (1, frames) * std::pow (size / 4.0, 2.0) * 1.5;
    auto total = 0.0, below = 0.0, above = 0.0;

    for (int bin = 0; bin <= size / 2; ++bin)
    {
        total += power[(size_t) bin];
        const auto frequency = bin * binHz;

        if (frequency < 10.0)
            below += power[(size_t) bin];

        if (frequency > 20000.0)
            above += power[(size_t) bin];
    }

    for (const auto centre : octaveCentresHz)
    {
        auto sum = 0.0;

        for (int bin = 0; bin <= size / 2; ++bin)
        {
            const auto frequency = bin * binHz;

            if (frequency >= centre / std::sqrt (2.0) && frequency < centre * std::sqrt (2.0))
                sum += power[(size_t) bin];
        }

        result.octavesDb.push_back (toDb (sum / fullScale));
    }

    result.below10HzDb = toDb (below) - toDb (total);
    result.above20kHzDb = toDb (above) - toDb (total);
    return result;
}

//==============================================================================

/** Points HOME at an empty temporary folder so the processor finds no user presets. */
struct EmptyHome
{
    EmptyHome()
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~EmptyHome() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("brindle-survey-home", {}, false);
};

juce::String arg (int argc, char** argv, const char* name, const char* fallback)
{
    for (int index = 1; index + 1 < argc; ++index)
        if (juce::String (argv[index]) == name)
            return argv[index + 1];

    return fallback;
}

juce::String csvField (const juce::String& text) { return "\"" + text.replace ("\"", "\"\"") + "\""; }

//==============================================================================
// Null mode

/** A setting rendered besides the factory presets: the default state with these parameters. */
struct Setting
{
    juce::String name;
    std::vector<std::pair<const char*, float>> parameters;
    bool needsSidechain = false;
};

std::vector<Setting> effectSettings()
{
    using namespace paramIds;

    const std::vector<Setting> single {
        { "looper playing", { { looperActive, 1.0f }, { looperSpeed, 0.5f } } },
        { "freeze held", { { freezeActive, 1.0f } } },
        { "shift", { { shiftEnable, 1.0f }, { shiftSemitones, 5.0f } } },
        { "harmonizer", { { harmonizerEnable, 1.0f }, { harmonizerInterval, 7.0f } } },
        { "blur", { { blurEnable, 1.0f } } },
        { "morph", { { morphEnable, 1.0f }, { morphAmount, 0.3f } } },
        { "scramble", { { scrambleEnable, 1.0f } } },
        { "filter", { { filterEnable, 1.0f }, { filterLowCut, 80.0f }, { filterHighCut, 12000.0f } } },
        { "delay", { { delayEnable, 1.0f }, { delayMix, 0.5f } } },
        { "reverb", { { reverbEnable, 1.0f }, { reverbMix, 0.5f } } },
        { "gate", { { gateEnable, 1.0f }, { gateThreshold, -50.0f } } },
        { "compress", { { compressEnable, 1.0f }, { compressThreshold, -40.0f } } },
        { "tilt", { { tiltEnable, 1.0f }, { tiltAmount, 0.3f } } },
        { "formant", { { formantEnable, 1.0f }, { formantShift, 2.0f } } },
        { "stereo width", { { stereoEnable, 1.0f }, { stereoWidth, 0.7f } } },
        { "stereo narrow", { { stereoEnable, 1.0f }, { stereoWidth, 0.3f } } },
        { "ducker", { { duckerEnable, 1.0f } }, true },
        { "cross synthesis", { { crossSynthEnable, 1.0f } }, true },
        { "ring modulator", { { ringModEnable, 1.0f } } },
    };

    Setting every { "every effect", {}, true };

    for (const auto* id : { shiftEnable, gateEnable, tiltEnable, blurEnable, scrambleEnable, morphEnable, compressEnable,
                            filterEnable, delayEnable, reverbEnable, crossSynthEnable, duckerEnable, stereoEnable,
                            harmonizerEnable, ringModEnable, formantEnable })
        every.parameters.push_back ({ id, 1.0f });

    for (const auto& setting : single)
        for (const auto& parameter : setting.parameters)
            if (parameter.second != 1.0f)
                every.parameters.push_back (parameter);

    std::vector<Setting> settings;

    for (const auto size : { 1024, 2048, 4096 })
    {
        const auto choice = size == 1024 ? 0.0f : (size == 4096 ? 2.0f : 1.0f);

        for (auto setting : single)
        {
            setting.name << " @" << size;
            setting.parameters.push_back ({ fftSize, choice });
            settings.push_back (setting);
        }

        auto all = every;
        all.name << " @" << size;
        all.parameters.push_back ({ fftSize, choice });
        settings.push_back (all);
    }

    return settings;
}

void setParameter (OrvaneProcessor& processor, const char* id, float plainValue)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::File rawFile (const juce::File& folder, const juce::String& name, const char* material)
{
    return folder.getChildFile (juce::File::createLegalFileName (name.replace (" ", "_").replace ("@", "")) + "-" + material + ".raw");
}

void writeRaw (const juce::File& file, const Buffer& audio)
{
    std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary);

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        stream.write (reinterpret_cast<const char*> (audio.getReadPointer (channel)), (std::streamsize) ((size_t) audio.getNumSamples() * sizeof (float)));
}

/** The difference to a stored render: its level relative to the reference and its loudest sample, in dB. */
struct Null
{
    double relativeDb = -400.0;
    double peakDbfs = -400.0;
    bool missing = false;
};

Null nullAgainst (const juce::File& file, const Buffer& audio)
{
    Null result;
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    std::vector<float> reference ((size_t) (audio.getNumChannels() * audio.getNumSamples()));
    stream.read (reinterpret_cast<char*> (reference.data()), (std::streamsize) (reference.size() * sizeof (float)));

    if (! stream)
    {
        result.missing = true;
        return result;
    }

    auto referencePower = 0.0, differencePower = 0.0, peak = 0.0;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* data = audio.getReadPointer (channel);
        const auto* expected = reference.data() + channel * audio.getNumSamples();

        for (int sample = 0; sample < audio.getNumSamples(); ++sample)
        {
            const auto difference = (double) data[sample] - (double) expected[sample];
            referencePower += (double) expected[sample] * expected[sample];
            differencePower += difference * difference;
            peak = std::max (peak, std::abs (difference));
        }
    }

    if (differencePower > 0.0)
        result.relativeDb = toDb (differencePower) - toDb (referencePower);

    if (peak > 0.0)
        result.peakDbfs = 20.0 * std::log10 (peak);

    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = arg (argc, argv, "--seconds", "6").getDoubleValue();
    const auto sampleRate = arg (argc, argv, "--rate", "48000").getDoubleValue();
    const auto blockSize = arg (argc, argv, "--block", "512").getIntValue();
    const auto onlyPreset = arg (argc, argv, "--preset", "");
    const auto writeFolder = arg (argc, argv, "--write-raw", "");
    const auto referenceFolder = arg (argc, argv, "--null-against", "");
    const auto inputGain = juce::Decibels::decibelsToGain (arg (argc, argv, "--input-gain-db", "0").getDoubleValue());
    const auto nullMode = writeFolder.isNotEmpty() || referenceFolder.isNotEmpty();
    const auto numSamples = (int) (seconds * sampleRate);

    juce::ScopedJuceInitialiser_GUI juce;
    EmptyHome home;

    struct Material { const char* name; Buffer signal; };
    std::vector<Material> materials;
    materials.push_back ({ "speech", withoutSubsonics (makeSpeech (sampleRate, numSamples), sampleRate) });
    materials.push_back ({ "piano", withoutSubsonics (makePiano (sampleRate, numSamples), sampleRate) });
    materials.push_back ({ "drums", withoutSubsonics (makeDrums (sampleRate, numSamples), sampleRate) });
    materials.push_back ({ "bass", withoutSubsonics (makeBass (sampleRate, numSamples), sampleRate) });

    if (inputGain != 1.0)
        for (auto& material : materials)
            material.signal.applyGain (static_cast<float> (inputGain));

    OrvaneProcessor probe;
    const auto numPresets = (int) probe.presetManager.presets.size();

    /** Renders a material through a processor set up by `setUp` (before prepare), the input
        followed by one frame of silence so every output sample of the input is heard. */
    const auto render = [&] (const std::function<void (OrvaneProcessor&)>& setUp, const Material& material, bool sidechain, int& latency)
    {
        OrvaneProcessor processor;
        setUp (processor);

        if (sidechain)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            processor.setBusesLayout (layout);
        }

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        latency = processor.getLatencySamples();

        const auto numChannels = processor.getTotalNumInputChannels();
        Buffer audio (numChannels, numSamples + latency);
        audio.clear();

        // A sidechain hears the main input's other channel: related, not the same.
        for (int channel = 0; channel < numChannels; ++channel)
            audio.copyFrom (channel, 0, material.signal, channel < 2 ? channel : 3 - channel, 0, numSamples);

        juce::MidiBuffer midi;

        for (int offset = 0; offset < audio.getNumSamples(); offset += blockSize)
        {
            const auto length = std::min (blockSize, audio.getNumSamples() - offset);
            Buffer block (audio.getArrayOfWritePointers(), numChannels, offset, length);
            processor.processBlock (block, midi);
        }

        audio.setSize (2, audio.getNumSamples(), true);
        return audio;
    };

    if (nullMode)
    {
        if (writeFolder.isNotEmpty())
            juce::File (writeFolder).createDirectory();
        else
            std::cout << "setting,worstNullDb,worstMaterial,worstDifferencePeakDbfs\n";

        const auto handle = [&] (const juce::String& name, const std::function<void (OrvaneProcessor&)>& setUp, bool sidechain)
        {
            Null worst;
            const char* worstMaterial = "";

            for (const auto& material : materials)
            {
                int latency = 0;
                const auto audio = render (setUp, material, sidechain, latency);

                if (writeFolder.isNotEmpty())
                {
                    writeRaw (rawFile (juce::File (writeFolder), name, material.name), audio);
                    continue;
                }

                const auto null = nullAgainst (rawFile (juce::File (referenceFolder), name, material.name), audio);

                if (null.missing || null.relativeDb > worst.relativeDb || worstMaterial[0] == 0)
                {
                    worstMaterial = material.name;
                    worst.relativeDb = std::max (worst.relativeDb, null.relativeDb);
                    worst.missing = worst.missing || null.missing;
                }

                worst.peakDbfs = std::max (worst.peakDbfs, null.peakDbfs);
            }

            if (referenceFolder.isNotEmpty())
            {
                if (worst.missing)
                    std::cout << csvField (name) << ",missing," << worstMaterial << ",\n" << std::flush;
                else
                    std::cout << csvField (name) << "," << worst.relativeDb << "," << worstMaterial << "," << worst.peakDbfs << "\n" << std::flush;
            }
        };

        for (int presetIndex = 0; presetIndex < numPresets; ++presetIndex)
        {
            const auto name = probe.presetManager.getPresetName (presetIndex);

            if (onlyPreset.isEmpty() || name == onlyPreset)
                handle (name, [presetIndex] (OrvaneProcessor& processor) { processor.presetManager.loadPreset (presetIndex); }, false);
        }

        for (const auto& setting : effectSettings())
        {
            if (onlyPreset.isNotEmpty() && setting.name != onlyPreset)
                continue;

            handle (setting.name, [&setting] (OrvaneProcessor& processor)
                    {
                        for (const auto& [id, value] : setting.parameters)
                            setParameter (processor, id, value);
                    },
                    setting.needsSidechain);
        }

        return 0;
    }

    std::cout << "preset,material,latency,levelDb,leftDb,rightDb,peakDb,clicksLeft,clicksRight,dipsLeft,dipsRight,below10HzDb,above20kHzDb";

    for (const auto centre : octaveCentresHz)
        std::cout << ",band" << centre;

    std::cout << "\n";

    for (int presetIndex = 0; presetIndex < numPresets; ++presetIndex)
    {
        const auto name = probe.presetManager.getPresetName (presetIndex);

        if (onlyPreset.isNotEmpty() && name != onlyPreset)
            continue;

        for (const auto& material : materials)
        {
            int latency = 0;
            const auto audio = render ([presetIndex] (OrvaneProcessor& processor) { processor.presetManager.loadPreset (presetIndex); },
                                       material, false, latency);

            // Measured from the first output sample of the input on.
            const auto* left = audio.getReadPointer (0, latency);
            const auto* right = audio.getReadPointer (1, latency);
            const auto leftPower = meanSquare (left, numSamples);
            const auto rightPower = meanSquare (right, numSamples);
            auto peak = 0.0f;

            for (int channel = 0; channel < 2; ++channel)
                peak = std::max (peak, audio.getMagnitude (channel, latency, numSamples));

            const auto bands = bandLevels (audio, latency, sampleRate);

            std::cout << csvField (name) << "," << material.name << "," << latency << ","
                      << toDb (0.5 * (leftPower + rightPower)) << "," << toDb (leftPower) << "," << toDb (rightPower) << ","
                      << juce::Decibels::gainToDecibels (peak, -200.0f) << ","
                      << countClicks (left, numSamples, sampleRate) << "," << countClicks (right, numSamples, sampleRate) << ","
                      << countDips (left, numSamples, sampleRate) << "," << countDips (right, numSamples, sampleRate) << ","
                      << bands.below10HzDb << "," << bands.above20kHzDb;

            for (const auto level : bands.octavesDb)
                std::cout << "," << level;

            std::cout << "\n" << std::flush;
        }
    }

    return 0;
}
