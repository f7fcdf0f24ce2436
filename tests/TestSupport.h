#pragma once

#include "processor/OrvaneProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Signal makers, measurements and runners shared by every test. */
namespace testSupport
{
using Buffer = juce::AudioBuffer<float>;

//==============================================================================
// Generators

/** Frequency of bin `bin` for a frame of fftSize samples at sampleRate. */
double binFrequency (int bin, int fftSize, double sampleRate);

/** A sine of the given amplitude (linear) on every channel. */
Buffer makeSine (double frequencyHz, double sampleRate, int numSamples, int numChannels = 2, float amplitude = 0.5f, double phase = 0.0);

/** Seeded white noise, uniform in [-amplitude, amplitude]; channels differ unless identicalChannels. */
Buffer makeNoise (int numSamples, int numChannels, float amplitude, uint32_t seed, bool identicalChannels = false);

/** A single sample of `amplitude` at `position` on every channel. */
Buffer makeImpulse (int numSamples, int numChannels, int position, float amplitude = 1.0f);

/** A struck chord of piano-like notes (MIDI note numbers) on two identical channels: eight
    slightly stretched partials per note, a 2 ms attack, decays that shorten up the partials. */
Buffer makePianoChord (std::initializer_list<int> midiNotes, double sampleRate, int numSamples);

/** Four channels: a sine with seeded noise on the main bus (0, 1) and the same on a sidechain
    (2, 3) that sounds for pulseSamples and rests for pulseSamples in turn, so a ducker ducks
    and releases. */
Buffer makeToneWithPulsingSidechain (double frequencyHz, double sampleRate, int numSamples, int pulseSamples, uint32_t seed);

/** A constant value on every channel. */
Buffer makeConstant (int numSamples, int numChannels, float value);

/** A drum-like pattern: hits every 250 ms from 50 ms on, alternating a pitched kick (a sine
    sweeping from 150 Hz down to 50 Hz, decaying with a 60 ms time constant, peak 0.7) and a
    snare-like burst of seeded noise (35 ms time constant, peak 0.5), each 180 ms long with a
    5 ms fade at its end, silence between; the same on every channel. */
struct DrumHits
{
    Buffer audio;
    std::vector<int> onsets;   // first sample of each hit
};

DrumHits makeDrumHits (double sampleRate, int numSamples, int numChannels, uint32_t seed);

/** Piano-like notes on every channel: a note every 0.4 s, each a struck set of slightly
    stretched partials whose upper ones decay faster, ringing on under the next notes. */
Buffer makePianoLike (double sampleRate, int numSamples, int numChannels = 2, float amplitude = 0.3f);

/** A legato bass line on every channel: band-limited saw notes (harmonics below 2 kHz falling
    as 1 / k^1.5) from 41 to 110 Hz, a new note every noteSeconds, the phase running on across
    note changes and each note's accent rising over 10 ms: low harmonics a few bins apart. */
Buffer makeBassLine (double sampleRate, int numSamples, int numChannels = 2, double noteSeconds = 0.25);

/** Speech-like phrases on every channel: voiced syllables (a glottal pulse train at a gliding
    pitch of 95 to 190 Hz through three vowel formants) with a noise fricative before every
    third syllable and a pause after every fourth; level swings and onsets as in speech. */
Buffer makeSpeechLike (double sampleRate, int numSamples, int numChannels = 2);

/** A copy of `buffer` delayed by delaySamples (zeros first, same length): the processor's output with
    every effect passing the sound unchanged, for nulls against it. */
Buffer delayed (const Buffer& buffer, int delaySamples);

/** Channel `channel` of `buffer` over [start, start + length), as a one-channel buffer of its own. */
Buffer slice (const Buffer& buffer, int channel, int start, int length);

//==============================================================================
// Measurements (on one channel, over [start, start + length); length -1 means to the end)

float rms (const Buffer& buffer, int channel, int start = 0, int length = -1);
float rmsDb (const Buffer& buffer, int channel, int start = 0, int length = -1);
float peak (const Buffer& buffer, int channel, int start = 0, int length = -1);
float peakDb (const Buffer& buffer, int channel, int start = 0, int length = -1);

/** Largest absolute difference of successive samples: a click detector. */
float maxStep (const Buffer& buffer, int channel, int start = 0, int length = -1);

/** Largest |x[n] - 2 x[n-1] + x[n-2]| over a range: how sharply the waveform bends, where a
    click stands out even under a loud low tone. */
float largestSecondDifference (const Buffer& buffer, int channel, int start = 0, int length = -1);

/** Frequency of the strongest spectral peak (Hann window, parabolic interpolation), in Hz. */
double dominantFrequency (const Buffer& buffer, int channel, double sampleRate, int start = 0, int length = -1);

/** Frequency of the strongest spectral peak between lowHz and highHz, in Hz: one partial among several. */
double dominantFrequencyIn (const Buffer& buffer, int channel, double sampleRate, double lowHz, double highHz, int start = 0, int length = -1);

/** Level in dB of a narrow band around a frequency (Hann-windowed transform), relative to a full-scale sine. */
double bandLevelDb (const Buffer& buffer, int channel, double sampleRate, double frequencyHz, int start = 0, int length = -1);

/** Level in dB of everything above cutoffHz (Hann-windowed transform), relative to a full-scale
    sine: a sine of amplitude a above the cutoff reads 20 log10 a. Finds ticks under a lower tone. */
double levelAboveDb (const Buffer& buffer, int channel, double sampleRate, double cutoffHz, int start = 0, int length = -1);

/** Index of the first sample whose magnitude reaches `threshold`, or -1. */
int firstIndexAbove (const Buffer& buffer, int channel, float threshold, int start = 0);

/** Largest absolute difference between two buffers' channel over a range. */
float maxDifference (const Buffer& a, int channelA, const Buffer& b, int channelB, int start = 0, int length = -1);

/** Level in dB of (a - b) relative to b: how deep the two null. */
float nullDepthDb (const Buffer& a, const Buffer& b, int channel, int start = 0, int length = -1);

/** What is left of a channel over a range once the best-fitting sine at frequencyHz (and any
    offset) is taken out, in dB relative to that sine: distortion plus noise. */
double residualAfterToneDb (const Buffer& buffer, int channel, double sampleRate, double frequencyHz, int start = 0, int length = -1);

/** Peak in dBFS of what lies above cutoffHz (8th-order Butterworth high-pass) over a range:
    a tick under a tone whose partials all lie below the cutoff. */
double highPassPeakDb (const Buffer& buffer, int channel, double sampleRate, double cutoffHz, int start, int length);

/** Seconds from `start` until the RMS envelope (windows of windowSamples) lies fallDb below
    its level in the window just before `start`; when the buffer ends first, the rest is
    extrapolated along the envelope's decay rate over its second half. Infinity when it does not decay. */
double secondsToFall (const Buffer& buffer, int channel, double sampleRate, int start, double fallDb, int windowSamples);

/** True when every sample of every channel is finite. */
bool allFinite (const Buffer& buffer);

/** Decay rate in dB per second of the windowed RMS envelope between two levels below its start. */
double decayRateDbPerSecond (const Buffer& buffer, int channel, double sampleRate, int start, int length, int windowSamples);

/** RMS level in dB of each consecutive window of windowSamples over [start, start + length): the envelope. */
std::vector<double> envelopeDb (const Buffer& buffer, int channel, int start, int length, int windowSamples);

/** Largest minus smallest level of an envelope in dB; with `detrend`, of what is left after its
    least-squares straight line, so that a steady fade in dB spreads 0 dB. */
double envelopeSpreadDb (const std::vector<double>& levelsDb, bool detrend = false);

/** Amplitude in dB, relative to the mean level, of the envelope's swing at modulationHz: the
    envelope is the RMS of consecutive 64-sample windows over [start, start + length), taken as
    a linear signal less its mean. A level swinging sinusoidally between 0 and twice its mean
    (100 % modulation) reads 0 dB; a steady level reads far below. */
double envelopeModulationDb (const Buffer& buffer, int channel, double sampleRate, double modulationHz, int start, int length);

/** Largest distance in dB of an envelope's levels from their mean. */
double envelopeDeviationDb (const std::vector<double>& levelsDb);

/** A window of whole periods of a tone, at least minimumSamples long: the tone's RMS over it does not ripple. */
int wholePeriodsWindow (double frequencyHz, double sampleRate, int minimumSamples);

/** Level in dB (relative to a full-scale sine) of the component at frequencyHz in each
    Hann window of windowSamples, windows half overlapping: one tone's envelope beside other sound. */
std::vector<double> toneEnvelopeDb (const Buffer& buffer, int channel, double sampleRate, double frequencyHz,
                                    int start, int length, int windowSamples);

/** Power in dB, relative to a full-scale sine, of what lies between lowHz and highHz: one
    Blackman-Harris window over the whole range (sidelobes 92 dB down), so a band a few hertz
    wide beside loud content reads true. */
double bandPowerDb (const Buffer& buffer, int channel, double sampleRate, double lowHz, double highHz, int start = 0, int length = -1);

double gainToDb (double gain);

/** Linear gain that the frame engine gives a bin-centred sine when the effect multiplies its bin by
    gainAt and the two neighbouring bins by gainBelow and gainAbove. The Hann window puts half the
    sine in its own bin and a quarter in each neighbour; the overlap-added synthesis window turns
    the bin gains into the steady gain (2 gainAt + (gainBelow + gainAbove) / 2) / 3. */
double binCentredToneGain (double gainBelow, double gainAt, double gainAbove);

//==============================================================================
// Processor runners

/** A processor prepared for a sample rate and block size, with parameters set by identifier. */
struct ProcessorFixture
{
    explicit ProcessorFixture (double sampleRate = 48000.0, int blockSize = 512, int numChannels = 2);

    /** Sets a parameter's plain value through the host-facing path. */
    void set (const char* parameterId, float plainValue);

    /** Calls prepareToPlay again with the fixture's settings. */
    void prepare();

    /** Processes `input` in blocks of blockSize (the last block may be shorter); returns the output. */
    Buffer run (const Buffer& input, int blockSizeOverride = 0);

    /** Like run, but calls `beforeBlock` with the block's start sample before each block. */
    Buffer run (const Buffer& input, int blockSizeOverride, const std::function<void (int)>& beforeBlock);

    /** Like run, with the host's bypass on for the blocks (by start sample) where `bypassed` is true:
        those go through processBlockBypassed, as a host's bypass switch sends them. */
    Buffer run (const Buffer& input, int blockSizeOverride, const std::function<void (int)>& beforeBlock,
                const std::function<bool (int)>& bypassed);

    std::unique_ptr<OrvaneProcessor> processor;
    double sampleRate;
    int blockSize;
    int numChannels;
    juce::MidiBuffer midi;
};

/** The "fftSize" choice index of a frame size (1024, 2048 or 4096). */
int fftSizeChoiceIndex (int fftSize);

/** Sets a parameter of any processor by identifier (plain value), without a gesture: the
    way a host's automation reaches a parameter. */
void setParameter (juce::AudioProcessorValueTreeState& apvts, const char* parameterId, float plainValue);

/** Sets a parameter (plain value) as one gesture, the way the editor's controls make an edit. */
void editParameter (juce::AudioProcessorValueTreeState& apvts, const char* parameterId, float plainValue);

/** Every parameter's normalised value, in the processor's order. */
std::vector<float> normalisedValues (const juce::AudioProcessor& processor);

/** The last value each of a processor's parameters told its listeners (the host's wrapper and
    the editor's controls hear changes this way), normalised, in the processor's order; until a
    parameter tells anything, the value it held when this started listening. Listens from any thread. */
class ToldValues : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ToldValues (juce::AudioProcessor& processor);
    ~ToldValues() override;

    float last (int parameterIndex) const;

    /** "name told x, holds y; " for every parameter whose last told value differs from the
        value it holds; empty when the listeners were last told what every parameter holds. */
    std::string differencesFromHeld() const;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    std::unique_ptr<std::atomic<float>[]> told;
};

/** What a host's automation costs the thread it arrives on. */
struct AutomationCost
{
    size_t allocations = 0;
    size_t locks = 0;           // mutex locks and trylocks
    size_t changes = 0;         // values handed to parameters
    size_t notifications = 0;   // value changes the parameters told their listeners
};

/** Sets every parameter of `processor` in turn to normalised values off every step (which
    the parameter snaps), at both ends, refused ones (NaN, infinity) and plain ones, on a
    thread of its own, as JUCE's VST3 wrapper hands a host's parameter changes over on the
    audio thread (setValueNotifyingHost where the value differs), and counts what that
    thread did. With `echo`, a parameter that holds another value than the one it was
    handed then tells its listeners the held one, the way the processor's parameter echo
    does: a processor made only of JUCE's classes thereby makes the very notifications the
    plug-in makes. */
AutomationCost automateOnAnotherThread (juce::AudioProcessor& processor, bool echo);

/** A processor holding nothing but JUCE's parameter tree, with the plug-in's parameter layout:
    what JUCE itself does when a parameter changes, without a listener of ours. */
class JuceOnlyProcessor : public juce::AudioProcessor
{
public:
    JuceOnlyProcessor();

    const juce::String getName() const override { return "JUCE only"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

/** A parameter's current plain value, as the audio thread reads it. */
float plainValue (const OrvaneProcessor& processor, const juce::String& parameterId);

/** Runs the message loop until `condition` holds or timeoutMs passed; returns the condition. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** A parameter's default plain value. */
float defaultPlainValue (const OrvaneProcessor& processor, const juce::String& parameterId);

/** Main bus of 1 or 2 channels (input and output alike) and a sidechain of 0 (disabled), 1 or 2. */
bool setLayout (juce::AudioProcessor& processor, int mainChannels, int sidechainChannels);

/** Every effect on, with settings that make each of them work, and all four routes modulating. */
void switchEverythingOn (juce::AudioProcessorValueTreeState& apvts);

/** Collects the JUCE assertion failures that this build logs while it is in scope, instead
    of printing them; other log messages still go to the standard error. */
class AssertionRecorder : public juce::Logger
{
public:
    AssertionRecorder();
    ~AssertionRecorder() override;

    void logMessage (const juce::String& message) override;

    juce::StringArray failures;

private:
    juce::Logger* previous;
};

//==============================================================================
// File system

/** Points HOME at a fresh empty folder for the scope's lifetime (and hides XDG_CONFIG_HOME),
    so the user application-data folder, and with it the user preset folder, lies inside
    that folder; restores both variables and deletes the folder at the end. Not thread-safe:
    create it where no other thread reads the environment. */
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome();
    ~ScopedTemporaryHome();

    const juce::File& folder() const noexcept { return home; }

private:
    juce::File home;
    std::optional<std::string> previousHome, previousConfigHome;

    JUCE_DECLARE_NON_COPYABLE (ScopedTemporaryHome)
};

/** How many times slower than the optimised build this build runs (the sanitizers'
    instrumentation): time limits meant for the optimised build are multiplied by it. */
#if BRINDLE_SANITIZED
constexpr double sanitizerSlowdown = 10.0;
#else
constexpr double sanitizerSlowdown = 1.0;
#endif

/** CPU time the calling thread has used so far, in milliseconds (user and system): what a
    piece of work costs, however busy the machine is with other work. */
double threadCpuMilliseconds();

/** Heap bytes the process has in use now (the C allocator's count): the difference across
    a scope is what the objects made in it keep. */
size_t heapBytesInUse();

//==============================================================================
// Threads

/** Runs `job` on a thread of its own with a stack of `stackBytes` (a host's thread may
    have as little as 1 MiB) and waits for it to end. When it has not ended after
    `timeoutMs` (-1: no limit), calls `unblock`, which must make the job end, waits for
    that and returns false. */
bool runOnThreadWithStack (size_t stackBytes, const std::function<void()>& job,
                           int timeoutMs = -1, const std::function<void()>& unblock = {});

//==============================================================================
// Effect runner: one frame at a time, outside the frame engine.

/** Magnitudes and phases of one frame of a Hann-windowed signal, as the frame engine computes them. */
struct Spectrum
{
    std::vector<float> magnitudes;
    std::vector<float> phases;
};

/** The spectrum of `fftSize` samples of channel `channel` of `signal` starting at `start`. */
Spectrum analyseFrame (const Buffer& signal, int channel, int start, int fftSize);

/** Mean power of each bin (squared magnitude, as analyseFrame gives it) over the frames of
    `fftSize` samples of a channel that start every quarter frame from `start` while they end
    within start + length: the short-time spectrum the frame engine would see, on average. */
std::vector<double> meanFramePower (const Buffer& signal, int channel, int start, int length, int fftSize);

/** Frame `frameIndex` (hops from the start) of a sine with seeded noise, as the frame engine would analyse it. */
Spectrum noisyToneFrame (double frequencyHz, float amplitude, float noiseAmplitude, uint32_t seed,
                         double sampleRate, int fftSize, int frameIndex);

/** Allocations an effect makes after its first prepare: prepared again at 4096, 1024 and
    2048 (as frame-size switches do), `framesPerSize` frames of both channels each, of a
    loud spectrum with a peak every third bin whose phases move, each frame after a sidechain
    spectrum handed over as the frame engine hands it. `beforeEachFrame` may change settings
    (frame index). */
size_t allocationsAcrossFrameSizes (SpectralEffect& effect, double sampleRate, int framesPerSize,
                                    const std::function<void (int frame)>& beforeEachFrame = {});

//==============================================================================
// Stress runs

/** The output limiter's ceiling, -0.1 dBFS: no output sample may exceed it. */
constexpr float outputCeiling = 0.98855310f;

/** True when BRINDLE_LONG_STRESS is set: the reliability suite then runs its long variants. */
bool longStressRun();

/** Watches every block a stress run processes: allocations and locks inside processBlock,
    finiteness and peak of the output, and the slowest block. */
struct AudioWatch
{
    /** Processes one block on the calling thread, counting what happens inside processBlock. */
    void process (juce::AudioProcessor& processor, Buffer& block, juce::MidiBuffer& midi);

    size_t allocations = 0;
    size_t locks = 0;
    int blocks = 0;
    bool allFinite = true;
    float largestOutput = 0.0f;
    double slowestBlockCpuSeconds = 0.0;   // the calling thread's CPU time in the costliest processBlock
    double cpuSeconds = 0.0;               // the calling thread's CPU time in every processBlock
};

/** Expects what every stress run must keep: finite output under the ceiling and, where the
    allocation hooks are on, no allocation or lock inside processBlock. */
void expectHealthy (const AudioWatch& watch);

//==============================================================================
// The offline host tool and the built module

/** The built Brindle.vst3 bundle of this build. */
juce::File builtBundle();

/** True when this build has the offline host tool and the module (sanitizer builds have neither). */
bool hostToolAvailable();

/** Runs a program (its path, then its arguments) and fills its output; returns its exit
    code, or 128 plus the signal that ended it (a crash is never taken for success). */
int runProcess (const juce::StringArray& command, juce::String& output, int timeoutMs = 60000);

/** Runs the offline host tool with arguments; returns its exit code as runProcess does and fills its output. */
int runHostTool (const juce::StringArray& arguments, juce::String& output, int timeoutMs = 60000);

/** Reads a WAV file into a buffer (and its sample rate); false when it cannot be read. */
bool readWav (const juce::File& file, Buffer& buffer, double& sampleRate);

//==============================================================================
// The message loop

/** Runs the message loop (on the message thread) until every message posted before the call
    has been delivered: clicks, asynchronous notifications, async updates. The queue is first
    in, first out, so a marker posted now arrives after all of them, however busy the machine.
    Messages those messages post in turn, timers and window-system events are not covered:
    wait for their effect instead. A test failure when the marker takes over 10 s. */
void deliverPostedMessages();

} // namespace testSupport
