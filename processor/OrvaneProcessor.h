#pragma once

#include "engine/DelayedControl.h"
#include "engine/EnvelopeFollower.h"
#include "engine/ModLfo.h"
#include "engine/ModMatrix.h"
#include "engine/ParameterEcho.h"
#include "engine/ParameterHistory.h"
#include "engine/ParameterRefs.h"
#include "engine/PeakLimiter.h"
#include "engine/RingModulator.h"
#include "engine/SpectralChain.h"
#include "engine/StepSequencer.h"

#include "effects/BinScramble.h"
#include "effects/CrossSynthesis.h"
#include "effects/FormantShift.h"
#include "effects/FreezeLooper.h"
#include "effects/SpectralBlur.h"
#include "effects/SpectralCompress.h"
#include "effects/SpectralDelay.h"
#include "effects/SpectralDucker.h"
#include "effects/SpectralFilter.h"
#include "effects/SpectralFreeze.h"
#include "effects/SpectralGate.h"
#include "effects/SpectralHarmonizer.h"
#include "effects/SpectralMorph.h"
#include "effects/SpectralReverb.h"
#include "effects/SpectralShift.h"
#include "effects/SpectralStereo.h"
#include "effects/SpectralTilt.h"

#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

/** Frame size of an "fftSize" choice: 0 gives 1024, 2 gives 4096, anything else 2048. */
int fftSizeForChoice (int choice) noexcept;

/** The plug-in's audio processor: parameters, frame engine, the 17 effects, the
    modulation, the output stage, the presets and the saved state. */
class OrvaneProcessor : public juce::AudioProcessor,
                        public ParameterHistory::Owner,
                        private juce::Timer
{
public:
    OrvaneProcessor();
    ~OrvaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** The host's bypass: everything keeps running, and the output crossfades to the input
        delayed by the reported latency, so a bypassed track stays in time and releasing the
        bypass plays on from the present, never from before it was engaged. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** Seconds after the input stops until every effect in use has fallen 90 dB; infinity
        while the freeze, the looper or a morph snapshot holds sound. Any thread. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Message thread: sets a chosen set of parameters to random values in musical ranges,
        recorded in the undo history as one action. */
    void randomiseParameters();

    /** Message thread: begins a new undo step named `name`; the user's edits made before it,
        a gesture still under way included, stay in the step before. */
    void beginUndoStep (const juce::String& name);

    /** Message thread: steps back or forward through the undo history of the user's edits. */
    void undo();
    void redo();

    ParameterHistory& getParameterHistory() noexcept override { return history; }

    /** The per-block parameter feed: sources, routes and every effect's settings. Audio thread. */
    void updateModulation (int numSamples) noexcept;

    /** Scans one block's MIDI for the note-controlled shift and freeze. Audio thread, decodes raw bytes. */
    void handleMidi (const juce::MidiBuffer& midi) noexcept;

    /** Tells the host a latency the audio thread posted after a frame-size change, unless a
        prepare is reporting one at that moment. Run by the message thread's timer. */
    void updateReportedLatency();

    /** The rate assumed before a host has named a usable one. */
    static constexpr double fallbackSampleRate = 44100.0;

    /** Length of the crossfade between the processed output and the bypassed one. */
    static constexpr double bypassCrossfadeSeconds = 0.01;

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;
    ParameterEcho parameterEcho;   // the first of the processor's listeners, so it is told last
    ParameterHistory history;      // the user's edits in undoManager; its lock serialises the state calls
    std::atomic<float> editorScale { 1.0f };    // editor zoom; message thread and state calls
    std::atomic<int> pendingLatency { 0 };      // audio thread writes, message thread reads (relaxed)
    PeakLimiter limiter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother { 1.0f };
    SpectralChain chain;
    int currentFftChoice = -1;

    SpectralFreeze spectralFreeze;
    FreezeLooper freezeLooper;
    SpectralShift spectralShift;
    SpectralBlur spectralBlur;
    SpectralMorph spectralMorph;
    BinScramble binScramble;
    SpectralFilter spectralFilter;
    SpectralDelay spectralDelay;
    SpectralReverb spectralReverb;
    SpectralGate spectralGate;
    SpectralCompress spectralCompress;
    SpectralTilt spectralTilt;
    SpectralStereo spectralStereo;
    CrossSynthesis crossSynthesis;
    SpectralDucker spectralDucker;
    RingModulator ringModulator;
    FormantShift formantShift;
    SpectralHarmonizer spectralHarmonizer;

    ModLfo lfo1, lfo2;
    StepSequencer sequencer;
    EnvelopeFollower envelope;
    std::array<ModSlot, numModSlots> modSlots;                        // audio thread writes, editor reads
    std::array<std::atomic<float>, numModSources> modSourceValues {}; // audio thread writes, editor reads
    PresetManager presetManager;
    int midiShiftNote = -1;          // held note that sets the shift; -1 none (audio thread)
    std::atomic<bool> midiFreezeHeld { false };   // a held note holds the freeze; audio thread writes, the tail length reads
    double hostPpq = 0.0;            // song position in quarter notes at the block start
    bool isPlaying = false;
    std::atomic<float> outputPeak { 0.0f };       // linear; audio thread writes, editor reads
    std::atomic<double> hostBpm { 120.0 };        // last usable host tempo; audio thread writes
    std::atomic<float> lfo1DisplayPhase { 0.0f }; // audio thread writes, editor reads
    std::atomic<float> lfo2DisplayPhase { 0.0f };

    /** Every parameter's raw value, looked up once at construction. */
    ParameterRefs params;

private:
    void timerCallback() override;
    void setTempo (double bpm) noexcept;

    /** The block road for at most the prepared number of samples. */
    void processSlice (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool hostBypassed) noexcept;
    void processInSlices (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;

    /** The output gain of each sample is the setting of the block its audio came in with, delaySamples earlier. */
    void applyOutputGain (juce::AudioBuffer<float>& buffer, int delaySamples) noexcept;

    /** Crossfades the output toward `bypassed` (the input delayed by the latency) or back. */
    void applyHostBypass (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& bypassed, bool hostBypassed) noexcept;

    /** The highest value the routes can drive a destination to from `base`: sources swing from -1 to 1. */
    float reachableMaximum (int destination, float base) const noexcept;

    static float outputGainFor (float gainDb) noexcept;

    DelayedControl outputGainControl;          // linear gain per input sample, read at the latency (audio thread)
    juce::AudioBuffer<float> bypassBuffer;     // the input delayed by the latency, one slice (audio thread)
    const juce::MidiBuffer noMidi;             // for every slice of an oversized block but the first
    float bypassMix = 0.0f;                    // 0 processed, 1 bypassed; audio thread
    float bypassStep = 1.0f;                   // change of bypassMix per sample
    int preparedBlockSize = 0;                 // 0 until the first prepare
    double lastUsableSampleRate = fallbackSampleRate;   // of the last prepare given a usable rate

    // Taken by prepare while it reports the latency and by the message thread's update, so
    // the update can never overwrite a prepare's value with one read before it. The host
    // may prepare on another thread than the plug-in's message thread (JUCE's own thread
    // on Linux until an editor opens); prepare waits for it at most latencyLockTimeout.
    std::recursive_mutex latencyMutex;
    double lastReportedTailSeconds = 0.0;      // message thread: the tail the host was last told of

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneProcessor)
};
