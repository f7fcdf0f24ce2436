/*
 * Supplies the tests with signals, measurements and a harness. The make functions build repeatable
 * buffers from formulas and fixed seeds; the measuring functions reduce a range of one channel to
 * a number or a list of levels, many of them by way of windowedSpectrum(), envelopeDb() or
 * gainToDb(). The remaining helpers drive processors and effects, watch parameters, allocations
 * and CPU time, and look after threads, messages, child processes and the home folder. Where a
 * measurement passes its length through resolveLength(), a negative length means up to the end of
 * the buffer.
 */
#include "TestSupport.h"

#include "AllocationCounter.h"

#include "engine/FftScratchArena.h"
#include "engine/ParameterIds.h"
#include "engine/SpectralChain.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <complex>
#include <cstdlib>

#include <malloc.h>
#if BRINDLE_SANITIZED
 #include <sanitizer/allocator_interface.h>
#endif
#include <thread>
#include <unistd.h>
#include <limits>
#include <numeric>

namespace testSupport
{
namespace
{
// For a buffer of 1000 samples and start 900, a length of -1 or 500 becomes 100, and 50 stays 50.
// A start past the end gives a negative length, which rms() and peak() treat as an empty range.
int resolveLength (const Buffer& buffer, int start, int length)
{
    return length < 0 ? buffer.getNumSamples() - start : std::min (length, buffer.getNumSamples() - start);
}

// The exponent of the smallest power of two that holds size: 1000 and 1024 both give 10, and 1025
// gives 11.
int orderFor (int size)
{
    int order = 0;

    while ((1 << order) < size)
        ++order;

    return order;
}

/** Hann-windowed magnitude spectrum of a range, zero-padded to a power of two; scaled so a full-scale sine reads 1. */
std::vector<double> windowedSpectrum (const Buffer& buffer, int channel, int start, int length, int& transformSize)
{
    // Short ranges are padded to at least 16 points. The data array is twice that long because
    // JUCE's FFT works in place and needs the extra room.
    transformSize = 1 << orderFor (std::max (length, 16));
    std::vector<float> data ((size_t) (2 * transformSize), 0.0f);
    const auto* samples = buffer.getReadPointer (channel, start);
    double windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Dividing by length, not length - 1, gives the periodic form of the window, whose next
        // sample would be the first one again.
        const auto w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / length);
        data[(size_t) i] = static_cast<float> (samples[i] * w);
        windowSum += w;
    }

    juce::dsp::FFT fft (orderFor (transformSize));
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    std::vector<double> magnitudes ((size_t) (transformSize / 2 + 1));

    // A sine of amplitude a collects a x windowSum / 2 in its bin, so 2 / windowSum brings it back
    // to a. A constant has no mirrored half and reads twice its value.
    for (size_t bin = 0; bin < magnitudes.size(); ++bin)
        magnitudes[bin] = 2.0 * data[bin] / windowSum;

    return magnitudes;
}
} // namespace

// Bin 64 of a 2048-point transform at 48000 Hz lies at 1500 Hz.
double binFrequency (int bin, int fftSize, double sampleRate)
{
    return bin * sampleRate / fftSize;
}

// The phase is computed from the sample index and not accumulated, so long buffers do not drift.
// The starting phase is in radians: pi / 2 begins at the positive peak. The channels are
// identical.
Buffer makeSine (double frequencyHz, double sampleRate, int numSamples, int numChannels, float amplitude, double phase)
{
    Buffer buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int sample = 0; sample < numSamples; ++sample)
            buffer.setSample (channel, sample,
                              amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * sample / sampleRate + phase)));

    return buffer;
}

// The same seed gives the same noise. Without identicalChannels the channels draw one after
// another from a single random stream, so they differ from each other, while channel 0 does not
// depend on how many channels follow.
Buffer makeNoise (int numSamples, int numChannels, float amplitude, uint32_t seed, bool identicalChannels)
{
    Buffer buffer (numChannels, numSamples);
    juce::Random random ((juce::int64) seed);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (identicalChannels && channel > 0)
        {
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
            continue;
        }

        // nextFloat() runs from 0 to just below 1, so the samples cover -amplitude to amplitude.
        for (int sample = 0; sample < numSamples; ++sample)
            buffer.setSample (channel, sample, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    return buffer;
}

// Alternates a swept-sine kick with a noise snare and records where each hit starts. At 48000 Hz
// the first onset is at sample 2400, the next ones follow 12000 apart, and a hit lasts 8640
// samples, which leaves 3360 silent samples before the next.
DrumHits makeDrumHits (double sampleRate, int numSamples, int numChannels, uint32_t seed)
{
    constexpr double hitSpacingSeconds = 0.25;
    constexpr double firstHitSeconds = 0.05;
    constexpr double hitSeconds = 0.18;
    constexpr double endFadeSeconds = 0.005;
    constexpr double kickPeak = 0.7;
    constexpr double kickDecaySeconds = 0.06;
    constexpr double kickLowHz = 50.0;
    constexpr double kickSweepHz = 100.0;
    constexpr double kickSweepSeconds = 0.03;
    constexpr double snarePeak = 0.5;
    constexpr double snareDecaySeconds = 0.035;

    DrumHits hits { Buffer (numChannels, numSamples), {} };
    hits.audio.clear();
    juce::Random random ((juce::int64) seed);
    const auto spacing = static_cast<int> (hitSpacingSeconds * sampleRate);
    const auto length = static_cast<int> (hitSeconds * sampleRate);
    const auto fadeSamples = endFadeSeconds * sampleRate;
    auto kick = true;

    // A hit is placed only if it fits completely, so the onsets list holds no hit that is cut off
    // by the end of the buffer.
    for (auto onset = static_cast<int> (firstHitSeconds * sampleRate); onset + length <= numSamples; onset += spacing)
    {
        hits.onsets.push_back (onset);
        auto phase = 0.0;

        for (int sample = 0; sample < length; ++sample)
        {
            const auto t = sample / sampleRate;
            // Holds 1 until the last 5 ms and then falls in a straight line. At 48000 Hz that is
            // 240 samples and the last one is scaled by 1/240, so the end of a hit makes no click.
            const auto fade = std::min (1.0, (length - sample) / fadeSamples);
            double value;

            if (kick)
            {
                // The frequency glides from 150 Hz down towards 50 Hz, so the phase has to be
                // summed sample by sample; a sine of frequency times time would give the wrong
                // pitch during the sweep.
                phase += juce::MathConstants<double>::twoPi * (kickLowHz + kickSweepHz * std::exp (-t / kickSweepSeconds)) / sampleRate;
                value = kickPeak * std::exp (-t / kickDecaySeconds) * std::sin (phase);
            }
            else
            {
                value = snarePeak * std::exp (-t / snareDecaySeconds) * (2.0 * random.nextDouble() - 1.0);
            }

            for (int channel = 0; channel < numChannels; ++channel)
                hits.audio.setSample (channel, onset + sample, static_cast<float> (value * fade));
        }

        kick = ! kick;
    }

    return hits;
}

// The position has to lie inside the buffer; the other samples are zero.
Buffer makeImpulse (int numSamples, int numChannels, int position, float amplitude)
{
    Buffer buffer (numChannels, numSamples);
    buffer.clear();

    for (int channel = 0; channel < numChannels; ++channel)
        buffer.setSample (channel, position, amplitude);

    return buffer;
}

// Sums eight slightly stretched partials per note into a stereo buffer with identical channels.
// Note 69 is 440 Hz and note 57 is 220 Hz. The stretch grows with the partial: the eighth lies
// about 1.3 percent above eight times the fundamental. Higher partials are weaker and fade sooner,
// with time constants from about 1.54 s for the first down to 0.59 s for the eighth.
Buffer makePianoChord (std::initializer_list<int> midiNotes, double sampleRate, int numSamples)
{
    Buffer chord (2, numSamples);
    chord.clear();

    for (const auto note : midiNotes)
    {
        const auto fundamentalHz = 440.0 * std::pow (2.0, (note - 69) / 12.0);

        for (int partial = 1; partial <= 8; ++partial)
        {
            const auto frequencyHz = fundamentalHz * partial * std::sqrt (1.0 + 0.0004 * partial * partial);
            const auto amplitude = 0.06 / partial;
            const auto decaySeconds = 2.0 / (1.0 + 0.3 * partial);

            // exp (-t / 0.002), exp (-t / decay) and the partial's phasor, stepped one sample at
            // a time in double precision: (1 - attack) x decay x amplitude x sin (2 pi f t).
            const auto attackStep = std::exp (-1.0 / (0.002 * sampleRate));
            const auto decayStep = std::exp (-1.0 / (decaySeconds * sampleRate));
            const std::complex<double> rotation (std::polar (1.0, juce::MathConstants<double>::twoPi * frequencyHz / sampleRate));
            // Starting at i makes the negated real part a sine: after a turn by x the real part is
            // -sin (x). The partial therefore begins at zero.
            std::complex<double> phasor (0.0, 1.0);
            auto attack = 1.0;
            auto decay = amplitude;
            auto* left = chord.getWritePointer (0);

            for (int sample = 0; sample < numSamples; ++sample)
            {
                left[sample] += static_cast<float> ((1.0 - attack) * decay * -phasor.real());
                attack *= attackStep;
                decay *= decayStep;
                phasor *= rotation;
            }
        }
    }

    // The notes were added to the left channel alone, so the right one is filled once, after the
    // last note.
    chord.copyFrom (1, 0, chord, 0, 0, numSamples);
    return chord;
}

Buffer makeConstant (int numSamples, int numChannels, float value)
{
    Buffer buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numSamples);

    return buffer;
}

// Builds a saw-like line from harmonics below 2000 Hz, which keeps it free of aliasing at ordinary
// sample rates. The 41.2 Hz note gets 48 harmonics and the 110 Hz note 18, each weighted by 1 /
// harmonic to the power 1.5. The eight notes repeat in a loop.
Buffer makeBassLine (double sampleRate, int numSamples, int numChannels, double noteSeconds)
{
    constexpr double notesHz[] { 41.2034, 48.9994, 55.0, 65.4064, 73.4162, 110.0, 61.7354, 82.4069 };
    constexpr double highestHarmonicHz = 2000.0;
    constexpr double accentSeconds = 0.01;
    constexpr double accentDecaySeconds = 0.15;
    constexpr double amplitude = 0.3;
    // At least one sample per note, since the length is used as a divisor below and a very short
    // noteSeconds would round down to 0.
    const auto noteSamples = std::max (1, static_cast<int> (noteSeconds * sampleRate));
    Buffer out (numChannels, numSamples);
    auto cycles = 0.0;

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto note = static_cast<size_t> (sample / noteSamples) % std::size (notesHz);
        const auto frequencyHz = notesHz[note];
        const auto inNoteSeconds = (sample % noteSamples) / sampleRate;
        // The cycle count runs on across note changes, so a new note changes the speed of the
        // phase but does not make it jump.
        cycles += frequencyHz / sampleRate;
        auto saw = 0.0;

        for (int harmonic = 1; harmonic * frequencyHz < highestHarmonicHz; ++harmonic)
            saw += std::sin (juce::MathConstants<double>::twoPi * harmonic * cycles) / (harmonic * std::sqrt (static_cast<double> (harmonic)));

        // Rises over 10 ms and then fades with a time constant of 150 ms. It moves the level only
        // between 0.8 and 1, so the line keeps sounding between accents.
        const auto accent = std::min (1.0, inNoteSeconds / accentSeconds) * std::exp (-inNoteSeconds / accentDecaySeconds);
        const auto value = static_cast<float> (amplitude * (0.8 + 0.2 * accent) * saw);

        for (int channel = 0; channel < numChannels; ++channel)
            out.setSample (channel, sample, value);
    }

    return out;
}

// Computes each sample directly from the ages of the notes that still ring, with no state carried
// along. A new note starts every 0.4 s and the last six at most are summed. A note is dropped at
// an age of 2.4 s, when its slowest partial has faded to about 0.0065, so its end is hardly
// audible.
Buffer makePianoLike (double sampleRate, int numSamples, int numChannels, float amplitude)
{
    constexpr double notesHz[] { 261.63, 329.63, 392.0, 523.25, 246.94, 293.66, 349.23, 440.0 };
    constexpr double noteSeconds = 0.4;
    constexpr double stretch = 0.0004;     // inharmonicity of a stiff string
    constexpr double attackSeconds = 0.002;
    constexpr int numPartials = 8;
    constexpr int ringingNotes = 5;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    Buffer buffer (numChannels, numSamples);

    for (int sample = 0; sample < numSamples; ++sample)
    {
        const auto t = sample / sampleRate;
        const auto lastNote = static_cast<int> (t / noteSeconds);
        double value = 0.0;

        for (int note = std::max (0, lastNote - ringingNotes); note <= lastNote; ++note)
        {
            const auto age = t - note * noteSeconds;
            const auto f0 = notesHz[(size_t) note % std::size (notesHz)];
            const auto attack = std::min (1.0, age / attackSeconds);

            for (int n = 1; n <= numPartials; ++n)
            {
                const auto fn = n * f0 * std::sqrt (1.0 + stretch * n * n);

                // Partials close to or above half the sample rate are left out, since they would
                // fold back as false tones. Adding n to the phase gives the partials different
                // starting points, so their peaks do not line up at the onset; the 2 ms attack
                // hides the jump this would cause.
                if (fn < 0.45 * sampleRate)
                    value += attack * std::pow (n, -1.2) * std::exp (-age * (1.5 + 0.6 * n)) * std::sin (twoPi * fn * age + n);
            }
        }

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, sample, amplitude * 0.35f * static_cast<float> (value));
    }

    return buffer;
}

// Imitates speech by exciting three resonators with one pulse per pitch period. Every third
// syllable opens with a noise burst and every fourth is followed by a pause. The vowels repeat
// after five syllables and the starting pitches, 95, 125, 155 and 185 Hz, after four. The result
// is written to channel 0 and copied to the others.
Buffer makeSpeechLike (double sampleRate, int numSamples, int numChannels)
{
    // Formant resonators (frequency, bandwidth in Hz) of five vowels.
    constexpr double vowelFormants[][3][2] {
        { { 700, 110 }, { 1220, 120 }, { 2600, 160 } },
        { { 390, 60 },  { 2300, 100 }, { 3000, 180 } },
        { { 300, 50 },  { 870, 90 },   { 2250, 150 } },
        { { 530, 80 },  { 1840, 110 }, { 2480, 170 } },
        { { 460, 70 },  { 1100, 100 }, { 2400, 160 } },
    };
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double fricativeSeconds = 0.08;
    constexpr double pauseSeconds = 0.2;
    constexpr double fricativeCentreHz = 5000.0;
    constexpr double fricativeBandwidthHz = 2500.0;

    /** A two-pole resonator at unity gain at its centre, stepped in double precision. */
    struct TwoPole
    {
        // Sets the coefficients but leaves y1 and y2 alone, so a resonator that is retuned for the
        // next vowel keeps ringing. A positive bandwidth gives a radius below 1, which keeps the
        // filter stable; a narrower band brings it closer to 1 and lengthens the ringing.
        void tune (double centreHz, double bandwidthHz, double rate)
        {
            const auto radius = std::exp (-juce::MathConstants<double>::pi * bandwidthHz / rate);
            b1 = 2.0 * radius * std::cos (twoPi * centreHz / rate);
            b2 = -radius * radius;
            gain = (1.0 - radius) * std::sqrt (1.0 - 2.0 * radius * std::cos (2.0 * twoPi * centreHz / rate) + radius * radius);
        }

        double step (double x)
        {
            const auto y = gain * x + b1 * y1 + b2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }

        double b1 = 0.0, b2 = 0.0, gain = 0.0, y1 = 0.0, y2 = 0.0;
    };

    Buffer out (numChannels, numSamples);
    out.clear();
    // The fixed seed makes the noise bursts the same on each call.
    juce::Random random (0x5eec4);
    TwoPole formants[3];
    TwoPole fricative;
    fricative.tune (fricativeCentreHz, fricativeBandwidthHz, sampleRate);
    auto* mono = out.getWritePointer (0);
    auto sample = 0;
    auto cycle = 0.0;

    for (int syllable = 0; sample < numSamples; ++syllable)
    {
        if (syllable % 3 == 2)
        {
            const auto length = static_cast<int> (fricativeSeconds * sampleRate);

            // The half-sine envelope starts and ends near zero, so the burst joins its neighbours
            // without a click. The loop also stops at the end of the buffer, wherever that falls
            // in a syllable.
            for (int n = 0; n < length && sample < numSamples; ++n, ++sample)
                mono[sample] = static_cast<float> (0.15 * std::sin (juce::MathConstants<double>::pi * n / length)
                                                   * fricative.step (2.0 * random.nextDouble() - 1.0));
        }

        for (int formant = 0; formant < 3; ++formant)
            formants[formant].tune (vowelFormants[syllable % 5][formant][0], vowelFormants[syllable % 5][formant][1], sampleRate);

        // Voiced parts last from 0.12 to 0.28 s. The pitch rises by a quarter in even syllables
        // and falls by a fifth in odd ones, for example from 95 to 118.75 Hz in the first.
        const auto length = static_cast<int> ((0.12 + 0.04 * (syllable % 5)) * sampleRate);
        const auto startHz = 95.0 + 30.0 * (syllable % 4);
        const auto endHz = startHz * (syllable % 2 == 0 ? 1.25 : 0.8);

        for (int n = 0; n < length && sample < numSamples; ++n, ++sample)
        {
            const auto progress = static_cast<double> (n) / length;
            const auto previousCycle = cycle;
            // The cycle count continues from syllable to syllable. A pulse is sent when it passes
            // a whole number, for instance from 4.999 to 5.001.
            cycle += (startHz + (endHz - startHz) * progress) / sampleRate;

            // One pulse per period, a little rounded: the glottis closing.
            const auto pulse = std::floor (cycle) > std::floor (previousCycle) ? 1.0 : 0.0;
            auto voiced = 0.0;

            for (auto& resonator : formants)
                voiced += resonator.step (pulse);

            // Rises over the first tenth of the syllable and falls over the last fifth: progress
            // 0.05 and progress 0.9 both give 0.5.
            const auto envelope = std::min (1.0, std::min (progress * 10.0, (1.0 - progress) * 5.0));
            mono[sample] = static_cast<float> (12.0 * envelope * voiced);
        }

        // Skips ahead without writing, so the pause is silent only because the buffer was cleared
        // at the start. The index may pass the end here, and the loop condition then stops.
        if (syllable % 4 == 3)
            sample += static_cast<int> (pauseSeconds * sampleRate);
    }

    for (int channel = 1; channel < numChannels; ++channel)
        out.copyFrom (channel, 0, out, 0, 0, numSamples);

    return out;
}

// Four channels with the same tone and separate noise; channels 2 and 3 are switched on and off as
// the sidechain. With pulseSamples at 1000, samples 0 to 999 sound and 1000 to 1999 are silent,
// and so on. pulseSamples must not be 0, as it is a divisor.
Buffer makeToneWithPulsingSidechain (double frequencyHz, double sampleRate, int numSamples, int pulseSamples, uint32_t seed)
{
    constexpr int numChannels = 4;
    auto buffer = makeSine (frequencyHz, sampleRate, numSamples, numChannels, 0.3f);
    const auto noise = makeNoise (numSamples, numChannels, 0.05f, seed);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        buffer.addFrom (channel, 0, noise, channel, 0, numSamples);

        if (channel >= 2)
            for (int sample = 0; sample < numSamples; ++sample)
                if ((sample / pulseSamples) % 2 == 1)
                    buffer.setSample (channel, sample, 0.0f);
    }

    return buffer;
}

// Keeps the buffer's length: the start is filled with silence and the last delaySamples samples
// drop out. A delay as long as the buffer or longer gives silence. The delay must not be negative.
Buffer delayed (const Buffer& buffer, int delaySamples)
{
    Buffer result (buffer.getNumChannels(), buffer.getNumSamples());
    result.clear();
    const auto length = buffer.getNumSamples() - delaySamples;

    if (length > 0)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            result.copyFrom (channel, delaySamples, buffer, channel, 0, length);

    return result;
}

// Unlike the measuring functions this does not shorten the range, so start and length have to fit
// inside the buffer.
Buffer slice (const Buffer& buffer, int channel, int start, int length)
{
    Buffer result (1, length);
    result.copyFrom (0, 0, buffer, channel, start, length);
    return result;
}

// An empty range reads 0 and not an undefined mean.
float rms (const Buffer& buffer, int channel, int start, int length)
{
    length = resolveLength (buffer, start, length);
    return length > 0 ? buffer.getRMSLevel (channel, start, length) : 0.0f;
}

// Zero and negative gains read -300 dB instead of minus infinity, so that levels can still be
// subtracted and averaged. A gain of 0.5 gives about -6.02 dB.
double gainToDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -300.0;
}

// A Hann window spreads a tone centred on a bin over three bins in the proportion 1/2, 1, 1/2.
// Weighting the gains with the squares 1/4, 1, 1/4 and dividing by their sum of 1.5 gives this
// formula. Equal gains come back unchanged, and 0, 1, 0 gives 2/3.
double binCentredToneGain (double gainBelow, double gainAt, double gainAbove)
{
    return (2.0 * gainAt + 0.5 * (gainBelow + gainAbove)) / 3.0;
}

float rmsDb (const Buffer& buffer, int channel, int start, int length)
{
    return static_cast<float> (gainToDb (rms (buffer, channel, start, length)));
}

float peak (const Buffer& buffer, int channel, int start, int length)
{
    length = resolveLength (buffer, start, length);
    return length > 0 ? buffer.getMagnitude (channel, start, length) : 0.0f;
}

float peakDb (const Buffer& buffer, int channel, int start, int length)
{
    return static_cast<float> (gainToDb (peak (buffer, channel, start, length)));
}

// Finds clicks as jumps between neighbouring samples. For comparison, a full-scale 1 kHz sine at
// 48000 Hz steps by at most about 0.131. Ranges of fewer than two samples give 0.
float maxStep (const Buffer& buffer, int channel, int start, int length)
{
    length = resolveLength (buffer, start, length);
    const auto* data = buffer.getReadPointer (channel, start);
    float largest = 0.0f;

    for (int i = 1; i < length; ++i)
        largest = std::max (largest, std::abs (data[i] - data[i - 1]));

    return largest;
}

// Straight slopes cancel out, so a kink or click stands out from low tones more clearly than in
// maxStep(): the full-scale 1 kHz sine at 48000 Hz reaches only about 0.017 here. Fewer than three
// samples give 0.
float largestSecondDifference (const Buffer& buffer, int channel, int start, int length)
{
    length = resolveLength (buffer, start, length);
    const auto* data = buffer.getReadPointer (channel, start);
    float largest = 0.0f;

    for (int i = 2; i < length; ++i)
        largest = std::max (largest, std::abs (data[i] - 2.0f * data[i - 1] + data[i - 2]));

    return largest;
}

// Searches from 0 Hz to half the sample rate; dominantFrequencyIn() leaves out the bins at both
// ends.
double dominantFrequency (const Buffer& buffer, int channel, double sampleRate, int start, int length)
{
    return dominantFrequencyIn (buffer, channel, sampleRate, 0.0, sampleRate / 2.0, start, length);
}

// Picks the strongest bin of a band and refines it between bins. The search stays between bin 1
// and the last but one, which leaves out a constant offset and makes sure that a peak found there
// has a neighbour on either side.
double dominantFrequencyIn (const Buffer& buffer, int channel, double sampleRate, double lowHz, double highHz, int start, int length)
{
    length = resolveLength (buffer, start, length);
    int transformSize = 0;
    const auto spectrum = windowedSpectrum (buffer, channel, start, length, transformSize);
    // The limits round inwards. With 4096 points at 48000 Hz a bin is 11.72 Hz wide, so a band of
    // 100 to 200 Hz covers bins 9 to 17.
    const auto firstBin = std::max<size_t> (1, static_cast<size_t> (std::ceil (lowHz * transformSize / sampleRate)));
    const auto lastBin = std::min (spectrum.size() - 2, static_cast<size_t> (std::floor (highHz * transformSize / sampleRate)));

    // If no bin falls inside the band the loop does not run, and the result comes from this first
    // bin. The band should therefore be wider than a bin.
    size_t best = firstBin;

    for (auto bin = firstBin; bin <= lastBin; ++bin)
        if (spectrum[bin] > spectrum[best])
            best = bin;

    // Parabolic interpolation on the log magnitudes around the peak.
    double offset = 0.0;

    if (best > 0 && best + 1 < spectrum.size())
    {
        const auto a = std::log (spectrum[best - 1] + 1e-30);
        const auto b = std::log (spectrum[best] + 1e-30);
        const auto c = std::log (spectrum[best + 1] + 1e-30);
        const auto denominator = a - 2.0 * b + c;

        // A flat top has no usable curvature, so the offset stays 0 there. Otherwise the parabola
        // leans towards the stronger neighbour: log values of -2, 0 and -1 give an offset of 0.5 x
        // -1 / -3, or about 0.17 of a bin.
        if (std::abs (denominator) > 1e-12)
            offset = 0.5 * (a - c) / denominator;
    }

    return (static_cast<double> (best) + offset) * sampleRate / transformSize;
}

// Takes the largest magnitude near the frequency, not a sum, so a full-scale sine reads about 0 dB
// even if it falls somewhat between two bins.
double bandLevelDb (const Buffer& buffer, int channel, double sampleRate, double frequencyHz, int start, int length)
{
    length = resolveLength (buffer, start, length);
    int transformSize = 0;
    const auto spectrum = windowedSpectrum (buffer, channel, start, length, transformSize);
    const auto centre = static_cast<int> (std::lround (frequencyHz * transformSize / sampleRate));
    double largest = 0.0;

    // The Hann main lobe spans two bins of the analysed length either side.
    const auto halfWidth = std::max (2, 2 * transformSize / std::max (1, length));

    for (int bin = centre - halfWidth; bin <= centre + halfWidth; ++bin)
        if (bin >= 0 && bin < (int) spectrum.size())
            largest = std::max (largest, spectrum[(size_t) bin]);

    return gainToDb (largest);
}

// Adds up the power from the cut-off to half the sample rate and expresses it as the level of one
// sine with the same power. Where bandLevelDb() looks for a single peak, this also captures
// residue spread over many bins.
double levelAboveDb (const Buffer& buffer, int channel, double sampleRate, double cutoffHz, int start, int length)
{
    length = resolveLength (buffer, start, length);
    int transformSize = 0;
    const auto spectrum = windowedSpectrum (buffer, channel, start, length, transformSize);
    const auto firstBin = static_cast<size_t> (std::ceil (cutoffHz * transformSize / sampleRate));
    double power = 0.0;

    for (auto bin = firstBin; bin < spectrum.size(); ++bin)
        power += spectrum[bin] * spectrum[bin];

    // A Hann-windowed sine of amplitude a, zero-padded from length to transformSize samples,
    // spreads 1.5 a^2 transformSize / length of squared magnitude over its lobe.
    const auto sinePower = power * length / (1.5 * transformSize);
    // The floor keeps the logarithm finite: a silent band, or a cut-off above half the sample
    // rate, reads -300 dB.
    return 10.0 * std::log10 (std::max (sinePower, 1.0e-30));
}

// The result counts from the start of the buffer, not from start, and a sample equal to the
// threshold is a hit. -1 means that none was found.
int firstIndexAbove (const Buffer& buffer, int channel, float threshold, int start)
{
    const auto* data = buffer.getReadPointer (channel);

    for (int i = start; i < buffer.getNumSamples(); ++i)
        if (std::abs (data[i]) >= threshold)
            return i;

    return -1;
}

// Compares over the shorter of the two ranges. An empty range gives 0, which looks the same as a
// perfect match, so the caller has to make sure that there is something to compare.
float maxDifference (const Buffer& a, int channelA, const Buffer& b, int channelB, int start, int length)
{
    length = std::min (resolveLength (a, start, length), resolveLength (b, start, length));
    float largest = 0.0f;

    for (int i = 0; i < length; ++i)
        largest = std::max (largest, std::abs (a.getSample (channelA, start + i) - b.getSample (channelB, start + i)));

    return largest;
}

// Measures the energy of a - b against the energy of b, so the second buffer is the reference. If
// a is 0.9 times b the result is -20 dB, and if a is silent it is 0 dB. Equal ranges give -300 dB.
float nullDepthDb (const Buffer& a, const Buffer& b, int channel, int start, int length)
{
    length = std::min (resolveLength (a, start, length), resolveLength (b, start, length));
    double difference = 0.0;
    double reference = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double d = a.getSample (channel, start + i) - b.getSample (channel, start + i);
        const double r = b.getSample (channel, start + i);
        difference += d * d;
        reference += r * r;
    }

    if (difference <= 0.0)
        return -300.0f;

    return static_cast<float> (10.0 * std::log10 (difference / std::max (reference, 1e-30)));
}

// Fits a sine of known frequency but unknown amplitude and phase, plus a constant offset, and
// returns the energy of what remains relative to the fitted tone. A result of -60 dB means that
// the remainder has a millionth of the tone's energy. Distortion, noise and modulation all count
// as remainder, but a constant offset does not.
double residualAfterToneDb (const Buffer& buffer, int channel, double sampleRate, double frequencyHz, int start, int length)
{
    length = resolveLength (buffer, start, length);
    const auto omega = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;

    // Least squares over the basis sine, cosine and one: the normal equations, solved by Cramer's rule.
    double m[3][3] {};
    // m collects the products of the basis functions with each other and v their products with the
    // signal; the fit solves m times coefficients = v.
    double v[3] {};

    for (int i = 0; i < length; ++i)
    {
        const double basis[3] { std::sin (omega * i), std::cos (omega * i), 1.0 };
        const double x = buffer.getSample (channel, start + i);

        for (int row = 0; row < 3; ++row)
        {
            v[row] += basis[row] * x;

            for (int column = 0; column < 3; ++column)
                m[row][column] += basis[row] * basis[column];
        }
    }

    const auto determinant = [] (const double (&a)[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
             + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };

    // The three basis functions have to be independent over the range, or this determinant
    // vanishes and the divisions below have no meaning. That calls for a frequency strictly
    // between 0 and half the sample rate and for at least three samples.
    const auto whole = determinant (m);
    double coefficients[3] {};

    for (int column = 0; column < 3; ++column)
    {
        double replaced[3][3];

        // Replaces one column of m with v; the determinant of that matrix divided by the whole one
        // is the coefficient for the column.
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                replaced[row][k] = k == column ? v[row] : m[row][k];

        coefficients[column] = determinant (replaced) / whole;
    }

    double residual = 0.0;
    double tone = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // The constant is left out of the fitted tone but taken off the error, so an offset raises
        // neither of the two energies.
        const auto fitted = coefficients[0] * std::sin (omega * i) + coefficients[1] * std::cos (omega * i);
        const auto error = buffer.getSample (channel, start + i) - fitted - coefficients[2];
        residual += error * error;
        tone += fitted * fitted;
    }

    return 10.0 * std::log10 (std::max (residual, 1.0e-30) / std::max (tone, 1.0e-30));
}

// Filters the whole channel from its first sample and only then measures the range, so with a
// later start the filter's settling lies before the measured part. The cascade falls by 48 dB per
// octave below the cut-off, which lets faint clicks show up under a loud low tone.
double highPassPeakDb (const Buffer& buffer, int channel, double sampleRate, double cutoffHz, int start, int length)
{
    // Four second-order sections with the Q values of an 8th-order Butterworth filter.
    constexpr double sectionQs[] { 0.5098, 0.6013, 0.9000, 2.5629 };
    Buffer filtered (1, buffer.getNumSamples());
    filtered.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());

    for (const auto q : sectionQs)
    {
        // A new filter per section starts from cleared state; the sections run one after another
        // over the same buffer.
        juce::IIRFilter section;
        section.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, cutoffHz, q));
        section.processSamples (filtered.getWritePointer (0), filtered.getNumSamples());
    }

    return peakDb (filtered, 0, start, length);
}

// Finds how long the level takes to drop by fallDb from the level of the window just before start.
// The first window at or below the target gives the time of its centre: window 3 of 480 samples at
// 48000 Hz gives 3.5 x 480 / 48000, or 0.035 s. If the buffer ends sooner, the time is
// extrapolated.
double secondsToFall (const Buffer& buffer, int channel, double sampleRate, int start, double fallDb, int windowSamples)
{
    const auto reference = gainToDb (rms (buffer, channel, std::max (0, start - windowSamples), windowSamples));
    const auto levels = envelopeDb (buffer, channel, start, -1, windowSamples);

    for (size_t index = 0; index < levels.size(); ++index)
        if (levels[index] <= reference - fallDb)
            return (static_cast<double> (index) + 0.5) * windowSamples / sampleRate;

    const auto length = buffer.getNumSamples() - start;
    // The slope is taken from the second half alone, where the early part of the decay no longer
    // bends it.
    const auto rate = decayRateDbPerSecond (buffer, channel, sampleRate, start + length / 2, length - length / 2, windowSamples);

    // A level that holds or rises will not reach the target, so the time is infinite.
    if (levels.empty() || rate >= 0.0)
        return std::numeric_limits<double>::infinity();

    const auto lastTime = (static_cast<double> (levels.size()) - 0.5) * windowSamples / sampleRate;
    // Continues the slope from the last window: at -40 dB with a target of -60 and a rate of -20
    // dB per second, one more second is added.
    return lastTime + (levels.back() - (reference - fallDb)) / -rate;
}

bool allFinite (const Buffer& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
            if (! std::isfinite (buffer.getSample (channel, sample)))
                return false;

    return true;
}

// Returns the slope of the level in dB per second, negative for a decay. Only whole windows are
// measured, and fewer than two usable ones give 0.
double decayRateDbPerSecond (const Buffer& buffer, int channel, double sampleRate, int start, int length, int windowSamples)
{
    length = resolveLength (buffer, start, length);
    std::vector<double> times;
    std::vector<double> levels;

    for (int offset = 0; offset + windowSamples <= length; offset += windowSamples)
    {
        const auto level = rms (buffer, channel, start + offset, windowSamples);

        if (level <= 0.0f)
            break;

        // The time of a window is its centre, measured from start.
        times.push_back ((offset + 0.5 * windowSamples) / sampleRate);
        levels.push_back (gainToDb (level));
    }

    if (times.size() < 2)
        return 0.0;

    // Least-squares slope of level against time.
    const auto n = static_cast<double> (times.size());
    const auto meanT = std::accumulate (times.begin(), times.end(), 0.0) / n;
    const auto meanL = std::accumulate (levels.begin(), levels.end(), 0.0) / n;
    double numerator = 0.0;
    double denominator = 0.0;

    for (size_t i = 0; i < times.size(); ++i)
    {
        numerator += (times[i] - meanT) * (levels[i] - meanL);
        denominator += (times[i] - meanT) * (times[i] - meanT);
    }

    // Slope of the best line: the covariance of time and level divided by the variance of time.
    return denominator > 0.0 ? numerator / denominator : 0.0;
}

// Levels of windows that follow each other without overlap. An incomplete last window is dropped,
// a silent one reads -300 dB, and a range shorter than one window gives an empty list.
std::vector<double> envelopeDb (const Buffer& buffer, int channel, int start, int length, int windowSamples)
{
    length = resolveLength (buffer, start, length);
    std::vector<double> levels;

    for (int offset = 0; offset + windowSamples <= length; offset += windowSamples)
        levels.push_back (gainToDb (rms (buffer, channel, start + offset, windowSamples)));

    return levels;
}

// The distance between the highest and lowest level, after removing a straight trend if asked. The
// levels 0, -1 and -2 spread by 2 dB as they stand and by 0 with detrend, so a steady decay does
// not count as unevenness.
double envelopeSpreadDb (const std::vector<double>& levelsDb, bool detrend)
{
    if (levelsDb.empty())
        return 0.0;

    auto slope = 0.0;
    const auto n = static_cast<double> (levelsDb.size());
    const auto meanIndex = (n - 1.0) / 2.0;
    const auto meanLevel = std::accumulate (levelsDb.begin(), levelsDb.end(), 0.0) / n;

    if (detrend && levelsDb.size() > 1)
    {
        double numerator = 0.0;
        double denominator = 0.0;

        for (size_t i = 0; i < levelsDb.size(); ++i)
        {
            numerator += (static_cast<double> (i) - meanIndex) * (levelsDb[i] - meanLevel);
            denominator += (static_cast<double> (i) - meanIndex) * (static_cast<double> (i) - meanIndex);
        }

        slope = numerator / denominator;
    }

    auto lowest = std::numeric_limits<double>::max();
    auto highest = std::numeric_limits<double>::lowest();

    for (size_t i = 0; i < levelsDb.size(); ++i)
    {
        // The index is measured from its mean, so the slope turns the curve about its centre. With
        // slope 0 the levels pass through unchanged.
        const auto residual = levelsDb[i] - slope * (static_cast<double> (i) - meanIndex);
        lowest = std::min (lowest, residual);
        highest = std::max (highest, residual);
    }

    return highest - lowest;
}

// Treats the envelope as a signal of its own, with one value per 64 samples, and compares its
// swing at modulationHz with its mean. A swing of half the mean reads about -6 dB. At 48000 Hz the
// envelope's rate is 750 Hz, so modulation up to 375 Hz can be seen.
double envelopeModulationDb (const Buffer& buffer, int channel, double sampleRate, double modulationHz, int start, int length)
{
    constexpr int envelopeWindow = 64;
    const auto levels = envelopeDb (buffer, channel, start, length, envelopeWindow);
    Buffer envelope (1, static_cast<int> (levels.size()));
    auto mean = 0.0;

    for (size_t index = 0; index < levels.size(); ++index)
    {
        // Goes back from decibels to a linear gain, as the modulation depth is a ratio of gains.
        // Levels at or below -200 dB, including the -300 of silence, become 0.
        const auto level = juce::Decibels::decibelsToGain (levels[index], -200.0);
        envelope.setSample (0, (int) index, static_cast<float> (level));
        mean += level / static_cast<double> (levels.size());
    }

    // Without removing the mean, its energy would spread into the lowest bins and pass for slow
    // modulation.
    for (int index = 0; index < envelope.getNumSamples(); ++index)
        envelope.setSample (0, index, static_cast<float> (envelope.getSample (0, index) - mean));

    return bandLevelDb (envelope, 0, sampleRate / envelopeWindow, modulationHz) - gainToDb (mean);
}

// The largest distance from the mean in either direction: levels of 0, 0 and -3 have a mean of -1
// and a deviation of 2, where envelopeSpreadDb() would give 3.
double envelopeDeviationDb (const std::vector<double>& levelsDb)
{
    if (levelsDb.empty())
        return 0.0;

    const auto mean = std::accumulate (levelsDb.begin(), levelsDb.end(), 0.0) / static_cast<double> (levelsDb.size());
    auto largest = 0.0;

    for (const auto level : levelsDb)
        largest = std::max (largest, std::abs (level - mean));

    return largest;
}

// Rounds the window up to whole periods, so that the RMS of a steady tone does not ripple from
// window to window. At 48000 Hz, 1000 Hz has 48 samples per period, and a minimum of 100 becomes
// three periods, or 144. If the periods do not fall on whole samples, the result is rounded to the
// nearest one.
int wholePeriodsWindow (double frequencyHz, double sampleRate, int minimumSamples)
{
    const auto periodSamples = sampleRate / frequencyHz;
    const auto periods = std::ceil (minimumSamples / periodSamples);
    return static_cast<int> (std::lround (periods * periodSamples));
}

//==============================================================================
std::vector<double> toneEnvelopeDb (const Buffer& buffer, int channel, double sampleRate, double frequencyHz,
                                    int start, int length, int windowSamples)
{
    length = resolveLength (buffer, start, length);
    const auto* samples = buffer.getReadPointer (channel);
    // Follows the level of a single frequency by correlating Hann-weighted windows with a cosine
    // and a sine at it. Other tones are suppressed as long as the window is long enough to
    // separate them.
    const auto step = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    std::vector<double> levelsDb;

    // Windows overlap by half, so there are about twice as many levels as windows that fit side by
    // side. A window needs at least two samples, or the start would not move.
    for (int window = start; window + windowSamples <= start + length; window += windowSamples / 2)
    {
        double re = 0.0, im = 0.0, weight = 0.0;

        for (int i = 0; i < windowSamples; ++i)
        {
            const auto w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / windowSamples);
            const auto angle = step * (window + i);
            re += w * samples[window + i] * std::cos (angle);
            im -= w * samples[window + i] * std::sin (angle);
            weight += w;
        }

        // Combining both correlations makes the result independent of the tone's phase, and 2 /
        // weight scales it back to the amplitude, so a full-scale sine reads 0 dB.
        levelsDb.push_back (gainToDb (2.0 * std::sqrt (re * re + im * im) / weight));
    }

    return levelsDb;
}

// Sums the power inside a band, relative to a full-scale sine at 0 dB. It suits noise and groups
// of tones, where the largest bin alone would say little.
double bandPowerDb (const Buffer& buffer, int channel, double sampleRate, double lowHz, double highHz, int start, int length)
{
    length = resolveLength (buffer, start, length);
    const auto transformSize = 1 << orderFor (std::max (length, 16));
    std::vector<float> data ((size_t) (2 * transformSize), 0.0f);
    const auto* samples = buffer.getReadPointer (channel, start);
    double windowPower = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto x = 2.0 * juce::MathConstants<double>::pi * i / length;
        // The four-term Blackman-Harris window. Its side lobes lie about 92 dB down, so a loud
        // tone outside the band hardly leaks into it, at the price of a wider main lobe than the
        // Hann window's.
        const auto w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        data[(size_t) i] = static_cast<float> (samples[i] * w);
        windowPower += w * w;
    }

    juce::dsp::FFT fft (orderFor (transformSize));
    // Leaves real and imaginary parts side by side, two floats per bin, which is how the loop
    // below reads them.
    fft.performRealOnlyForwardTransform (data.data(), true);
    double power = 0.0;

    for (int bin = 0; bin <= transformSize / 2; ++bin)
    {
        const auto frequencyHz = bin * sampleRate / transformSize;

        // The lower edge belongs to the band and the upper one does not, so neighbouring bands
        // share no bin and their powers can be added.
        if (frequencyHz >= lowHz && frequencyHz < highHz)
        {
            const double re = data[(size_t) (2 * bin)];
            const double im = data[(size_t) (2 * bin + 1)];
            power += re * re + im * im;
        }
    }

    // Parseval: the one-sided sum is half of transformSize x the windowed signal's energy, and
    // a full-scale sine's mean square is 1/2.
    const auto meanSquare = 2.0 * power / (transformSize * windowPower);
    return 10.0 * std::log10 (std::max (meanSquare / 0.5, 1.0e-30));
}

// The reverse of fftSizeForChoice(), found by trying the three choices. An unknown size asserts
// and falls back to index 1, which is also the layout's default.
int fftSizeChoiceIndex (int fftSize)
{
    for (int choice = 0; choice < 3; ++choice)
        if (fftSizeForChoice (choice) == fftSize)
            return choice;

    jassertfalse;
    return 1;
}

// Takes the value in the parameter's own units and sends its normalised form, with notification,
// as a host would. An unknown id asserts in debug builds and otherwise changes nothing.
void setParameter (juce::AudioProcessorValueTreeState& apvts, const char* parameterId, float plainValue)
{
    auto* parameter = apvts.getParameter (parameterId);
    jassert (parameter != nullptr);

    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Like setParameter(), but wrapped in a change gesture, the way a control in an editor reports a
// user's drag. Listeners that react to gestures need the begin and end around the value.
void editParameter (juce::AudioProcessorValueTreeState& apvts, const char* parameterId, float plainValue)
{
    auto* parameter = apvts.getParameter (parameterId);
    jassert (parameter != nullptr);

    if (parameter != nullptr)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

// The order follows the processor's parameter list, so two snapshots of processors with the same
// layout can be compared entry by entry.
std::vector<float> normalisedValues (const juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

// Remembers the last value that listeners were told for each parameter. An entry is filled before
// its listener is added, so a notification cannot be overwritten by the older starting value. The
// entries are atomic because notifications may come from another thread.
ToldValues::ToldValues (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch),
      told (new std::atomic<float>[(size_t) processorToWatch.getParameters().size()])
{
    for (auto* parameter : processor.getParameters())
    {
        told[(size_t) parameter->getParameterIndex()].store (parameter->getValue());
        parameter->addListener (this);
    }
}

// The parameters hold plain pointers to this listener, so it has to be removed here, and the
// processor has to live longer than this object.
ToldValues::~ToldValues()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

float ToldValues::last (int parameterIndex) const
{
    return told[(size_t) parameterIndex].load();
}

namespace
{
/** Counts the value changes a processor's parameters tell their listeners; any thread, lock-free. */
class NotificationCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit NotificationCounter (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~NotificationCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    std::atomic<size_t> count { 0 };

private:
    // Relaxed order is enough, because the total is read after the notifying thread has been
    // joined.
    void parameterValueChanged (int, float) override { count.fetch_add (1, std::memory_order_relaxed); }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
};
} // namespace

// Plays a host that automates from its audio thread: it sends a series of values to the parameters
// on a second thread and reports how many changes, notifications, allocations and locks that took.
// With echo on, a parameter that holds something other than what it was sent tells its listeners
// the held value as well.
AutomationCost automateOnAnotherThread (juce::AudioProcessor& processor, bool echo)
{
    // Contains NaN and infinity on purpose of the check that parameters cope with them, next to
    // both ends of the range and values that a stepped parameter has to round.
    const float values[] { 0.3731f, 1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f,
                           std::numeric_limits<float>::infinity(), 0.123f };
    NotificationCounter notifications (processor);
    const auto& parameters = processor.getParameters();
    AutomationCost cost;

    std::thread audio ([&]
    {
        // Has to be created inside the thread, as the counters are thread-local and a scope on the
        // calling thread would see nothing of this work.
        ScopedAllocationCount count;

        for (const auto value : values)
        {
            for (auto* parameter : parameters)
            {
                // A value already held is skipped and not counted as a change. NaN equals nothing,
                // so it is sent to each parameter.
                if (parameter->getValue() == value)
                    continue;

                parameter->setValueNotifyingHost (value);
                ++cost.changes;
                const auto held = parameter->getValue();

                if (echo && ! (held == value))
                    parameter->sendValueChangedMessageToListeners (held);
            }
        }

        cost.allocations = count.count();
        cost.locks = count.locks();
    });

    // cost is written by the thread without any locking, so it may be read only after the join.
    audio.join();
    cost.notifications = notifications.count.load();
    return cost;
}

// Uses the same layout as OrvaneProcessor and no undo manager, which gives tests a processor with
// the same parameters but none of the other one's handling around them.
JuceOnlyProcessor::JuceOnlyProcessor()
    : apvts (*this, nullptr, "Parameters", OrvaneProcessor::createParameterLayout())
{
}

// An empty string means that listeners and parameters agree. Otherwise it names each parameter
// that differs, with both values, ready for a test's failure message.
std::string ToldValues::differencesFromHeld() const
{
    std::string differences;

    for (auto* parameter : processor.getParameters())
    {
        const auto index = parameter->getParameterIndex();

        if (! (last (index) == parameter->getValue()))
            differences += parameter->getName (64).toStdString() + " told " + std::to_string (last (index)) + ", holds "
                           + std::to_string (parameter->getValue()) + "; ";
    }

    return differences;
}

void ToldValues::parameterValueChanged (int parameterIndex, float newValue)
{
    told[(size_t) parameterIndex].store (newValue);
}

// Takes the place of the current logger for its lifetime. The earlier one is put back at the end,
// so nested recorders have to end in reverse order.
AssertionRecorder::AssertionRecorder() : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

AssertionRecorder::~AssertionRecorder()
{
    juce::Logger::setCurrentLogger (previous);
}

// Assertion messages are collected for the test to examine; other messages go to the error stream,
// so they are not lost while this logger stands in.
void AssertionRecorder::logMessage (const juce::String& message)
{
    if (message.contains ("JUCE Assertion failure"))
        failures.add (message);
    else
        std::cerr << message << std::endl;
}

// Reads the value in the parameter's own units. The id has to exist, as the pointer is used
// without a test.
float plainValue (const OrvaneProcessor& processor, const juce::String& parameterId)
{
    return processor.apvts.getRawParameterValue (parameterId)->load();
}

// Runs the message loop in slices of 10 ms until the condition holds. It is checked first, so a
// condition that already holds returns at once without delivering messages. After the deadline it
// gets one last chance. Call this on the message thread.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    constexpr int sliceMs = 10;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
    }

    return true;
}

float defaultPlainValue (const OrvaneProcessor& processor, const juce::String& parameterId)
{
    const auto* parameter = processor.apvts.getParameter (parameterId);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// For the channel counts, 0 switches a bus off, 1 means mono and other numbers mean stereo. The
// main input and output get the same set, and the sidechain count is ignored if there is no second
// input bus. The result tells whether the processor accepted the layout.
bool setLayout (juce::AudioProcessor& processor, int mainChannels, int sidechainChannels)
{
    const auto setFor = [] (int channels)
    {
        return channels == 0 ? juce::AudioChannelSet::disabled()
                             : (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    };

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = setFor (mainChannels);
    layout.outputBuses.getReference (0) = setFor (mainChannels);

    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = setFor (sidechainChannels);

    return processor.setBusesLayout (layout);
}

// Turns on the effects, the freeze, the looper and the MIDI options together, and connects the
// modulation routes, to give a test the heaviest mixture in one call.
void switchEverythingOn (juce::AudioProcessorValueTreeState& apvts)
{
    using namespace paramIds;

    for (const auto* id : { shiftEnable, gateEnable, tiltEnable, blurEnable, scrambleEnable, morphEnable, compressEnable,
                            filterEnable, delayEnable, reverbEnable, crossSynthEnable, duckerEnable, stereoEnable,
                            harmonizerEnable, ringModEnable, formantEnable, freezeActive, looperActive,
                            midiNoteToShift, midiFreezeToggle })
        setParameter (apvts, id, 1.0f);

    // Moves settings away from their defaults: shift, tilt, morph and formant start at 0, where
    // switching the effect on would not give it a real change to make.
    setParameter (apvts, shiftSemitones, 5.0f);
    setParameter (apvts, filterLowCut, 200.0f);
    setParameter (apvts, filterHighCut, 5000.0f);
    setParameter (apvts, tiltAmount, 0.5f);
    setParameter (apvts, morphAmount, 0.5f);
    setParameter (apvts, formantShift, 3.0f);
    setParameter (apvts, dryWet, 0.8f);
    setParameter (apvts, looperSpeed, 0.5f);
    // Index 3 is "Stochastic" in the layout's list of freeze modes.
    setParameter (apvts, freezeMode, 3.0f);

    // The loop below takes one entry per route from both arrays, so numModRoutes must not exceed
    // their length.
    const int sources[] { modSourceLfo1, modSourceLfo2, modSourceEnvelope, modSourceStepSeq };
    const int destinations[] { modDestDryWet, modDestTilt, modDestFilterHigh, modDestRingModFreq };

    for (int route = 0; route < numModRoutes; ++route)
    {
        setParameter (apvts, modSrc[route], static_cast<float> (sources[route]));
        setParameter (apvts, modDst[route], static_cast<float> (destinations[route]));
        setParameter (apvts, modAmt[route], 0.3f);
    }
}

// A single channel needs a mono layout, which has to be set before prepare(), since buses may not
// change while a processor is prepared. Other counts keep the processor's default layout.
ProcessorFixture::ProcessorFixture (double rate, int block, int channels)
    : processor (std::make_unique<OrvaneProcessor>()), sampleRate (rate), blockSize (block), numChannels (channels)
{
    if (numChannels == 1)
    {
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        processor->setBusesLayout (layout);
    }

    prepare();
}

void ProcessorFixture::set (const char* parameterId, float plainValue)
{
    setParameter (processor->apvts, parameterId, plainValue);
}

// The base class has to know rate and block size before prepareToPlay(), as a host arranges it, so
// that code asking the processor for them gets the new values.
void ProcessorFixture::prepare()
{
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

Buffer ProcessorFixture::run (const Buffer& input, int blockSizeOverride)
{
    return run (input, blockSizeOverride, nullptr);
}

Buffer ProcessorFixture::run (const Buffer& input, int blockSizeOverride, const std::function<void (int)>& beforeBlock)
{
    return run (input, blockSizeOverride, beforeBlock, nullptr);
}

// Feeds the input through the processor block by block and collects the output; the shorter
// overloads end here. The last block may be shorter than the rest. The processor is not reset, so
// a second run continues where the first one stopped. Both callbacks receive the block's start
// sample, and beforeBlock runs first, which lets it change parameters or add MIDI for that block.
Buffer ProcessorFixture::run (const Buffer& input, int blockSizeOverride, const std::function<void (int)>& beforeBlock,
                              const std::function<bool (int)>& bypassed)
{
    const auto block = blockSizeOverride > 0 ? blockSizeOverride : blockSize;
    // The processor works in place, so the buffer needs room for whichever is larger, its inputs
    // or its outputs.
    const auto totalChannels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    Buffer output (input.getNumChannels(), input.getNumSamples());
    Buffer work (totalChannels, block);

    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const auto length = std::min (block, input.getNumSamples() - start);

        if (beforeBlock)
            beforeBlock (start);

        // The last argument keeps the memory when the final block is shorter, so the buffer is not
        // allocated again.
        work.setSize (totalChannels, length, false, false, true);
        work.clear();

        // Input channels that the processor lacks are ignored, and those the input lacks stay
        // silent from the clear() above.
        for (int channel = 0; channel < std::min (input.getNumChannels(), totalChannels); ++channel)
            work.copyFrom (channel, 0, input, channel, start, length);

        if (bypassed && bypassed (start))
            processor->processBlockBypassed (work, midi);
        else
            processor->processBlock (work, midi);

        // Events added for one block must not sound again in the next; this also drops what the
        // processor itself wrote.
        midi.clear();

        // The output has as many channels as the input. If the processor has fewer, its last
        // channel is repeated.
        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            output.copyFrom (channel, start, work, std::min (channel, totalChannels - 1), 0, length);
    }

    return output;
}

//==============================================================================
namespace
{
// Keeps "not set" apart from "set but empty", which the restoring function needs to bring back the
// exact state.
std::optional<std::string> environmentValue (const char* variable)
{
    if (const auto* value = std::getenv (variable))
        return std::string (value);

    return std::nullopt;
}

void restoreEnvironmentValue (const char* variable, const std::optional<std::string>& value)
{
    if (value.has_value())
        ::setenv (variable, value->c_str(), 1);
    else
        ::unsetenv (variable);
}
} // namespace

// Points HOME at a new folder for the lifetime of the object. The process id in the name, with a
// search for a name not yet in use, keeps test programs that run at the same time apart.
// XDG_CONFIG_HOME is removed because it would take precedence over the configuration folder below
// HOME. Both old values are read before either is changed.
ScopedTemporaryHome::ScopedTemporaryHome()
    : home (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("brindle-test-home-" + juce::String (static_cast<int> (::getpid())), {}, false)),
      previousHome (environmentValue ("HOME")),
      previousConfigHome (environmentValue ("XDG_CONFIG_HOME"))
{
    const auto created = home.createDirectory();
    jassert (created.wasOk());
    // In release builds the assertion disappears, and the variable would otherwise be reported as
    // unused.
    juce::ignoreUnused (created);
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
}

// The variables are restored before the folder goes, so HOME does not point at a folder that no
// longer exists. Errors while deleting are ignored, because a destructor has no way to report
// them.
ScopedTemporaryHome::~ScopedTemporaryHome()
{
    restoreEnvironmentValue ("HOME", previousHome);
    restoreEnvironmentValue ("XDG_CONFIG_HOME", previousConfigHome);

    // By the bytes of each name: a test may leave names that are not UTF-8, which JUCE's
    // folder listing cannot take.
    std::error_code ignored;
    std::filesystem::remove_all (home.getFullPathName().toStdString(), ignored);
}

// Counts the time the calling thread really ran, so waiting and other programs do not distort it.
// Two readings can be compared only if they come from the same thread.
double threadCpuMilliseconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1000.0 * (double) now.tv_sec + (double) now.tv_nsec / 1.0e6;
}

// The figure includes whatever the test program itself holds, so it is the difference between two
// readings that tells something.
size_t heapBytesInUse()
{
   #if BRINDLE_SANITIZED
    // The sanitizers' allocator stands in for the C library's and keeps its own count.
    return __sanitizer_get_current_allocated_bytes();
   #else
    return ::mallinfo2().uordblks;
   #endif
}

// Runs the job on a thread with a given stack size and tells whether it ended in time. After a
// timeout, unblock() is called to release the job, and the function then waits without limit, so
// unblock() has to make sure that the job can end.
bool runOnThreadWithStack (size_t stackBytes, const std::function<void()>& job,
                           int timeoutMs, const std::function<void()>& unblock)
{
    struct JobThread : juce::Thread
    {
        JobThread (size_t stack, const std::function<void()>& toRun)
            : juce::Thread ("test job", stack), work (toRun) {}

        void run() override { work(); }

        // Holds a reference, not a copy, which works because the function does not return while
        // the thread is running.
        const std::function<void()>& work;
    };

    JobThread thread (stackBytes, job);
    const auto started = thread.startThread();
    jassert (started);
    juce::ignoreUnused (started);

    if (thread.waitForThreadToExit (timeoutMs))
        return true;

    if (unblock)
        unblock();

    thread.waitForThreadToExit (-1);
    return false;
}

// Averages the squared magnitudes over frames that start a quarter of a frame apart, 512 samples
// for 2048 points. Frames that would pass the end of the range are left out.
std::vector<double> meanFramePower (const Buffer& signal, int channel, int start, int length, int fftSize)
{
    std::vector<double> power ((size_t) (fftSize / 2 + 1), 0.0);
    auto frames = 0;

    for (auto frameStart = start; frameStart + fftSize <= start + length; frameStart += fftSize / 4)
    {
        const auto spectrum = analyseFrame (signal, channel, frameStart, fftSize);

        for (size_t bin = 0; bin < power.size(); ++bin)
            power[bin] += static_cast<double> (spectrum.magnitudes[bin]) * spectrum.magnitudes[bin];

        ++frames;
    }

    // The lower limit of 1 avoids a division by zero: a range too short for one frame returns
    // zeros.
    for (auto& value : power)
        value /= std::max (1, frames);

    return power;
}

// Returns one frame of a tone in noise. The signal is built from its beginning each time, so calls
// with the same seed and rising frameIndex give overlapping frames of one continuous signal. For
// index 3 and 2048 points the frame starts at sample 1536 of 3584.
Spectrum noisyToneFrame (double frequencyHz, float amplitude, float noiseAmplitude, uint32_t seed,
                         double sampleRate, int fftSize, int frameIndex)
{
    const auto start = frameIndex * fftSize / 4;
    auto signal = makeSine (frequencyHz, sampleRate, fftSize + start, 1, amplitude);
    const auto noise = makeNoise (signal.getNumSamples(), 1, noiseAmplitude, seed);
    signal.addFrom (0, 0, noise, 0, 0, signal.getNumSamples());
    return analyseFrame (signal, 0, start, fftSize);
}

//==============================================================================
size_t allocationsAcrossFrameSizes (SpectralEffect& effect, double sampleRate, int framesPerSize,
                                    const std::function<void (int frame)>& beforeEachFrame)
{
    // This first prepare() lies outside the count, so the effect may allocate its memory here. The
    // later size changes lie inside it and show whether they manage without new memory.
    effect.prepare (sampleRate, 2048, 2);
    // 2049 bins belong to 4096 points, the largest size used, so these vectors serve the smaller
    // sizes too and are allocated before counting begins.
    std::vector<float> magnitudes (2049), phases (2049), otherMagnitudes (2049), otherPhases (2049);
    std::vector<float> sidechainMagnitudes (2049), sidechainPhases (2049);
    size_t allocations = 0;

    // As in the frame engine, an effect's own transforms take their scratch from an arena.
    FftScratchArena arena;
    arena.allocate (SpectralChain::fftScratchBytes);

    {
        const FftScratchArena::ScopedUse scratch (arena);
        ScopedAllocationCount count;

        // Starts above the size prepared first, then drops to the smallest and grows again, so the
        // count covers changes in both directions.
        for (const auto fftSize : { 4096, 1024, 2048 })
        {
            effect.prepare (sampleRate, fftSize, 2);
            const auto numBins = fftSize / 2 + 1;

            for (int frame = 0; frame < framesPerSize; ++frame)
            {
                if (beforeEachFrame)
                    beforeEachFrame (frame);

                // Up to a full-scale sine's magnitude, every third bin a peak: the most peaks
                // a frame can hold, so every list of peaks is filled to its capacity.
                auto fill = [&] (std::vector<float>& mags, std::vector<float>& phs, float phaseStep)
                {
                    for (int bin = 0; bin < numBins; ++bin)
                    {
                        // For 2048 points the peaks are 512, and their neighbours 128 and 102.4.
                        mags[(size_t) bin] = 0.25f * static_cast<float> (fftSize) / (bin % 3 == 2 ? 1.0f : 4.0f + static_cast<float> (bin % 3));
                        // The phase grows with the bin and the frame, so successive frames differ,
                        // and remainder() folds it into -pi to pi.
                        phs[(size_t) bin] = std::remainder (phaseStep * static_cast<float> (bin * (frame + 1)), 6.2831855f);
                    }
                };

                // As the frame engine does, the sidechain's spectrum comes before channel 0.
                fill (sidechainMagnitudes, sidechainPhases, 0.43f);
                effect.setSidechain (sidechainMagnitudes.data(), sidechainPhases.data(), numBins);

                // An effect that combines the channels gets both frames of a hop at once.
                if (effect.combinesChannels())
                {
                    fill (magnitudes, phases, 0.61f);
                    fill (otherMagnitudes, otherPhases, 0.37f);
                    effect.processPair (magnitudes.data(), phases.data(), otherMagnitudes.data(), otherPhases.data(), numBins);
                }
                else
                {
                    for (int channel = 0; channel < 2; ++channel)
                    {
                        fill (magnitudes, phases, 0.61f);
                        effect.process (magnitudes.data(), phases.data(), numBins, channel);
                    }
                }
            }
        }

        // Read while the scope still exists, and stored outside it because the count ends with the
        // block.
        allocations = count.count();
    }

    return allocations;
}

//==============================================================================
Spectrum analyseFrame (const Buffer& signal, int channel, int start, int fftSize)
{
    // Transforms one Hann-windowed frame into magnitudes and phases. Nothing is scaled, so a
    // full-scale sine centred on a bin reads a quarter of the frame size, 512 for 2048 points. The
    // signal has to hold fftSize samples from start, as nothing is padded.
    std::vector<float> frame ((size_t) (2 * fftSize), 0.0f);

    for (int i = 0; i < fftSize; ++i)
    {
        const auto w = (1.0f - std::cos (static_cast<float> (i) * 6.2831855f / static_cast<float> (fftSize))) * 0.5f;
        frame[(size_t) i] = w * signal.getSample (channel, start + i);
    }

    juce::dsp::FFT fft (orderFor (fftSize));
    fft.performRealOnlyForwardTransform (frame.data(), true);

    Spectrum spectrum;
    const auto numBins = fftSize / 2 + 1;
    spectrum.magnitudes.resize ((size_t) numBins);
    spectrum.phases.resize ((size_t) numBins);

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto re = frame[(size_t) (2 * bin)];
        const auto im = frame[(size_t) (2 * bin + 1)];
        spectrum.magnitudes[(size_t) bin] = std::sqrt (re * re + im * im);
        // Phases lie between -pi and pi.
        spectrum.phases[(size_t) bin] = std::atan2 (im, re);
    }

    return spectrum;
}

//==============================================================================
bool longStressRun()
{
    // The presence of the variable decides; its content is not looked at.
    return std::getenv ("BRINDLE_LONG_STRESS") != nullptr;
}

// Runs one block and adds what it cost and produced to the running totals. The caller can use one
// watch over many blocks and judge them together with expectHealthy().
void AudioWatch::process (juce::AudioProcessor& processor, Buffer& block, juce::MidiBuffer& midi)
{
    const auto startMs = threadCpuMilliseconds();

    {
        // The inner braces end the count right after processBlock(), so the checks below are not
        // counted as the processor's work.
        ScopedAllocationCount count;
        processor.processBlock (block, midi);
        allocations += count.count();
        locks += count.locks();
    }

    const auto blockSeconds = (threadCpuMilliseconds() - startMs) / 1000.0;
    slowestBlockCpuSeconds = std::max (slowestBlockCpuSeconds, blockSeconds);
    cpuSeconds += blockSeconds;
    ++blocks;

    const auto outputChannels = std::min (block.getNumChannels(), processor.getTotalNumOutputChannels());

    // Looks at the output channels alone, since a block may also carry sidechain input behind
    // them.
    for (int channel = 0; channel < outputChannels; ++channel)
    {
        for (int sample = 0; sample < block.getNumSamples(); ++sample)
        {
            const auto x = block.getSample (channel, sample);

            // A value that is not finite is recorded as a failure but kept out of the peak, which
            // then still tells the largest ordinary sample. Once false, the flag stays false.
            if (! std::isfinite (x))
                allFinite = false;
            else
                largestOutput = std::max (largestOutput, std::abs (x));
        }
    }
}

// The counts are checked only where the hooks are built in. There a single allocation or lock
// fails the test, and the block total in the message shows how often it happened.
void expectHealthy (const AudioWatch& watch)
{
    EXPECT_TRUE (watch.allFinite);
    EXPECT_LE (watch.largestOutput, outputCeiling);

    if (ScopedAllocationCount::available())
    {
        EXPECT_EQ (watch.allocations, 0u) << "over " << watch.blocks << " blocks";
        EXPECT_EQ (watch.locks, 0u) << "over " << watch.blocks << " blocks";
    }
}

//==============================================================================
juce::File builtBundle()
{
    return juce::File (BRINDLE_VST3_PATH);
}

// Both the tool and the built plug-in have to exist, so a test can find out beforehand whether a
// run is possible.
bool hostToolAvailable()
{
    const juce::String toolPath (BRINDLE_HOST_TOOL_PATH);
    return toolPath.isNotEmpty() && juce::File (toolPath).existsAsFile() && builtBundle().exists();
}

int runProcess (const juce::StringArray& command, juce::String& output, int timeoutMs)
{
    // JUCE's ChildProcess reports 0 for a process a signal ended: a shell in between turns
    // the signal into its exit status (128 plus the signal's number), as shells do.
    juce::StringArray shellCommand { "/bin/sh", "-c", "\"$0\" \"$@\"" };
    // The first entry of the command becomes the shell's $0 and the rest its arguments. They are
    // passed on as separate words, so spaces in a path need no quoting.
    shellCommand.addArray (command);

    juce::ChildProcess process;

    if (! process.start (shellCommand))
    {
        output = "cannot start " + command[0];
        return -1;
    }

    // The output is read before waiting: a process that fills its pipe while nobody reads would
    // stop and not end. A process ended by signal 11 comes back with status 139.
    output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        // Shell statuses run from 0 to 255, so -1 clearly means that the command did not start or
        // did not finish in time.
        return -1;
    }

    return static_cast<int> (process.getExitCode());
}

int runHostTool (const juce::StringArray& arguments, juce::String& output, int timeoutMs)
{
    juce::StringArray command;
    command.add (BRINDLE_HOST_TOOL_PATH);
    command.addArray (arguments);
    return runProcess (command, output, timeoutMs);
}

// Reads a whole file into the buffer, which takes on the file's channel count and length. If the
// format is not recognised, the buffer and the sample rate stay as they were.
bool readWav (const juce::File& file, Buffer& buffer, double& sampleRate)
{
    juce::WavAudioFormat wav;
    // release() hands the stream over to the reader, and the final true has it deleted if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return false;

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

//==============================================================================
void deliverPostedMessages()
{
    // Posts a message of its own and runs the loop until that one arrives. Messages are delivered
    // in order, so those posted earlier have been handled by then.
    constexpr juce::uint32 timeoutMs = 10000;
    // Shared with the posted message, which may still arrive after this function has given up; a
    // flag on the stack would be gone by that time.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });

    const auto end = juce::Time::getMillisecondCounter() + timeoutMs;

    while (! delivered->load())
    {
        // A loop that delivers nothing fails the test after ten seconds instead of hanging it.
        if (juce::Time::getMillisecondCounter() > end)
        {
            ADD_FAILURE() << "the messages posted so far were not delivered within " << timeoutMs << " ms";
            return;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}
} // namespace testSupport
