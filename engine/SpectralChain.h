#pragma once

#include "DelayedControl.h"
#include "FftScratchArena.h"
#include "SubsonicFilter.h"

#include "effects/EffectHelpers.h"
#include "effects/FftPlanning.h"
#include "effects/SpectralEffect.h"
#include "effects/SpectrumRecorder.h"
#include "effects/WideVectors.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Which spectrum the spectrogram shows; held in the frame engine's `displayView`. */
enum SpectrogramView
{
    spectrogramOutput = 0,   // after the effects
    spectrogramInput = 1,    // before the effects
    spectrogramDiff = 2      // output level minus input level, in dB
};

/** The short-time Fourier transform engine: cuts every channel into Hann-windowed
    frames at a quarter-frame hop, runs the effect chain on each frame's magnitudes
    and phases, resynthesises, overlap-adds and mixes with the dry signal delayed by
    one frame.

    A stage after the engine with a latency of its own (the ring modulator's
    oversampling filters) asks for its output that many samples early, through
    `setOutputAdvance`, so that its own output, and the whole plug-in's, is exactly one
    frame late. The dry/wet setting is delayed with the audio: a change reaches the
    output with the audio of the block that carried it.

    All channels advance hop by hop in lockstep: at each hop channel 0's frame goes through
    the chain, then channel 1's. An effect that combines the channels (the stereo stage)
    splits the chain there: the effects before it process both channels' frames of the hop,
    it gets the two frames at once, and the effects after it go on with each. So an effect
    that relates the two channels works on frames of the same hop, whatever the sound and
    whatever the host's block size.
    Everything is allocated in `prepare`, for all three frame sizes.
*/
class SpectralChain
{
public:
    enum FftSwitchState
    {
        switchIdle = 0,
        switchFadingOut = 1,
        switchFadingIn = 2,
        switchWaitingForAudio = 3   // muted until the new frame size's first frame reaches the output
    };

    static constexpr int numFrameSizes = 3;
    static constexpr int frameSizes[numFrameSizes] { 1024, 2048, 4096 };
    static constexpr int maxFftSize = 4096;
    static constexpr int maxBins = maxFftSize / 2 + 1;
    static constexpr int dryDelayLength = 4096;
    static constexpr int switchFadeSamples = 128;
    static constexpr float overlapAddGain = effectHelpers::overlapAddGain;
    static constexpr double dryWetRampSeconds = 0.02;
    static constexpr size_t fftScratchBytes = 256 * 1024;
    /** The sub-sonic filter stays on this long after the last frame that moved content down has
        left the output, so a shift that an LFO swings through zero keeps it on throughout
        instead of releasing it at the LFO's rate (which would itself modulate the lows). */
    static constexpr double subsonicHoldSeconds = 1.0;
    /** From this dry/wet up the sub-sonic filter works at its full cutoff. Below it the cutoff
        falls with the mix, as the fourth root of dry/wet over this: the processed signal's
        sub-sonic remainder, dry/wet x (f / cutoff)^4, stays where it is at this mix, and the
        cutoff reaches 0 at dry/wet 0, where the output is the dry signal untouched. The
        filter acts on the mix, dry and processed alike, so the two never cancel. */
    static constexpr float subsonicFullStrengthMix = 0.5f;

    /** Most samples the output can be made early by; far below the shortest hop (256). */
    static constexpr int maxOutputAdvance = 32;

    /** Frame-size index of a size: 1024 gives 0, 4096 gives 2, anything else 1. */
    static int indexForFftSize (int size) noexcept;

    /** Appends an effect (non-owning) to the end of the chain. `recorder` is the same effect's
        recording side when it has one: while every effect that runs only records, the frames
        go to the recorders as complex bins and are resynthesised as they came. */
    void addEffect (SpectralEffect* effect, SpectrumRecorder* recorder = nullptr);
    void clearEffects();

    /** Requests a frame size. Prepared, the change fades out, switches, waits for the
        new size's audio and fades in; a new request redirects or cancels a pending one. */
    void setFftSize (int size) noexcept;

    /** Latency in samples: the pending frame size while a switch is pending, else the current one. */
    int getLatency() const noexcept;

    /** Makes the processed and dry output `samples` (0..maxOutputAdvance) earlier than one frame,
        for a stage after the engine that delays it by as much. Takes effect at the next `prepare`. */
    void setOutputAdvance (int samples) noexcept;

    /** How late `process`'s output is, in samples: the running frame size less the output advance. */
    int getOutputLatency() const noexcept;

    /** Allocates every buffer for the largest frame and prepares every effect. */
    void prepare (double newSampleRate, int maximumBlockSize, int newNumChannels);

    /** Processes the main bus in place; sidechain may be null. Never allocates or locks.
        When `delayedInput` is given (at least as many channels and samples as `main`), its
        first channels receive the input delayed by the whole frame, the latency the plug-in
        reports, under the same frame-size switch fades: what a bypassed plug-in outputs.
        The main bus goes through inputGuard::scrub first, unless `mainScrubbed` says the
        caller has already put it through. */
    void process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                  juce::AudioBuffer<float>* delayedInput = nullptr, bool mainScrubbed = false) noexcept;

    /** Message thread: makes the newest published display spectra current; true when they are new. */
    bool takeDisplaySpectra() noexcept;

    /** True when the audio thread has published spectra that `takeDisplaySpectra` has not taken yet. */
    bool isDisplayDataReady() const noexcept;

    /** Message thread: post-effect magnitudes of channel 0 from the last `takeDisplaySpectra`. */
    const float* getOutputDisplaySpectrum() const noexcept;

    /** Message thread: pre-effect magnitudes of channel 0 from the last `takeDisplaySpectra`. */
    const float* getInputDisplaySpectrum() const noexcept;

    /** Message thread: number of meaningful bins of the current display spectra. */
    int getDisplayNumBins() const noexcept;

    /** Current frame size. Written by the audio thread (prepare, switches), read by the
        editor: relaxed order, the editor needs a recent value, never a consistent set. */
    std::atomic<int> fftSize { 2048 };
    int hopSize = 512;
    int numChannels = 0;              // channels prepared
    /** Sample rate in Hz from the last `prepare`; 0 until the first one. Written by the
        thread that prepares, read by the editor: relaxed order. */
    std::atomic<double> sampleRate { 0.0 };
    float dryWet = 1.0f;              // written by the parameter feed (0 dry, 1 wet) for the block's input
    /** The ramp the mix follows: its target is `dryWet` as it was for the audio now leaving. */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryWetSmoothed { 1.0f };
    bool sidechainActive = false;     // written by the parameter feed: ducker or cross-synthesis on
    int displayView = 0;              // SpectrogramView, message thread only

    static_assert (std::atomic<double>::is_always_lock_free, "the sample rate must be lock-free for the editor");

    int switchState = switchIdle;     // FftSwitchState
    float switchGain = 1.0f;
    int pendingFftSize = 0;           // 0: none
    int switchWaitSamples = 0;        // samples left in switchWaitingForAudio
    bool prepared = false;

private:
    struct DisplaySlot
    {
        std::array<float, maxBins> input {};
        std::array<float, maxBins> output {};
        int numBins = 0;
    };

    void resetFrameState() noexcept;
    void applyFrameSize (int size) noexcept;
    void computeAdvanceGains() noexcept;
    void computeSwitchGains (int numSamples) noexcept;
    /** Fills mixScratch with the dry/wet of a segment's output samples; false when every one
        of them is the processed signal alone. */
    bool computeMix (int numSamples, int mixDelay) noexcept;
    /** Windows the last frame of a ring (oldest sample at `oldest`) into `frame` and transforms it. */
    void transformFrame (const float* ring, int oldest, float* frame) const noexcept;
    /** Analyses every channel's frame of a hop, runs the effects on them and resynthesises
        them: on AVX2 where the processor has it (bit-identical to the baseline build). */
    void processHop (int numProcessed) noexcept;
    BRINDLE_WIDE_TARGET void processHopWide (int numProcessed) noexcept;
    void processHopBaseline (int numProcessed) noexcept;
    BRINDLE_ALWAYS_INLINE void processHopFrames (int numProcessed) noexcept;
    /** Transforms a channel's frame into magnitudes and phases; on channel 0 also publishes
        them for display and hands every effect the hop's sidechain spectrum. */
    BRINDLE_ALWAYS_INLINE void analyseFrame (int channel, int numBins) noexcept;
    /** Clears what is not finite from a channel's processed frame, publishes channel 0's for
        display, and resynthesises it. */
    BRINDLE_ALWAYS_INLINE void finishFrame (int channel, int numBins) noexcept;
    /** Inverse-transforms a channel's frame and overlap-adds it into its accumulator. */
    BRINDLE_ALWAYS_INLINE void resynthesise (int channel) noexcept;
    void analyseSidechain (bool needPhases) noexcept;
    void publishDisplaySpectra() noexcept;
    bool anyEffectActive() const noexcept;
    /** True when every effect that runs is a recorder that only records. */
    bool runningEffectsOnlyRecord() const noexcept;
    bool anyEffectMovesContentDown() const noexcept;
    /** Plans the sub-sonic filter for a segment from the hold and the segment's dry/wet
        (mixScratch when `mixing`, else fully wet); false when it is off throughout. */
    bool planSubsonicFilter (int numSamples, bool mixing) noexcept;
    /** At a hop: keeps the sub-sonic filter on while the frames just made move content down. */
    void updateSubsonicHold (int size) noexcept;

    std::array<fftPlanning::Transform, numFrameSizes> ffts;
    juce::dsp::FFT* currentFft = nullptr;
    std::array<std::vector<float>, numFrameSizes> windows;
    const float* currentWindow = nullptr;

    // Indices shared by every channel: the channels advance in lockstep.
    std::vector<std::vector<float>> inputRings;          // per channel, 4096; index modulo fftSize
    std::vector<std::vector<float>> outputAccumulators;  // per channel, 8192; index modulo 2 x fftSize
    int inputWriteIndex = 0;
    int overlapWritePosition = 0;
    int outputReadIndex = 0;
    int hopCountdown = 0;

    /** One channel's frame of the current hop, kept until the whole hop is resynthesised. */
    struct ChannelFrame
    {
        std::vector<float> buffer;               // 8192: windowed frame, then the interleaved spectrum
        std::vector<float> magnitudes;           // 2049
        std::vector<float> phases;               // 2049
        std::vector<float> analysedMagnitudes;   // 2049: the frame's magnitudes before the effects
        std::vector<float> analysedPhases;       // 2049: its phases before the effects
    };

    std::vector<ChannelFrame> channelFrames;     // per prepared channel

    std::vector<std::vector<float>> dryDelay;   // per channel, 4096
    int dryWriteIndex = 0;

    std::vector<SpectralEffect*> effects;   // chain order, non-owning
    std::vector<SpectrumRecorder*> recorders;   // beside effects: each one's recording side, or null

    // Display spectra: a triple buffer. The audio thread fills `displayBackSlot` and
    // swaps it into `displayMiddle` (with the fresh bit); the message thread swaps the
    // middle into `displayFrontSlot` when the fresh bit is set. No slot is ever
    // touched by both threads at once.
    std::array<DisplaySlot, 3> displaySlots;
    static constexpr int displayFreshBit = 4;
    std::atomic<int> displayMiddle { 1 };
    int displayBackSlot = 0;    // audio thread
    int displayFrontSlot = 2;   // message thread

    // The sidechain is analysed as the mean of its channels.
    std::vector<float> sidechainRing;         // 4096; index modulo fftSize
    int sidechainWriteIndex = 0;
    bool sidechainWasActive = false;
    std::vector<float> sidechainFrameBuffer;  // 8192
    std::vector<float> sidechainMagnitudes;   // 2049
    std::vector<float> sidechainPhases;       // 2049

    bool useWideVectors = false;              // frames run on AVX2; set by prepare
    FftScratchArena fftScratch;               // the transforms' scratch memory while audio runs
    std::vector<float> mixScratch;            // per-sample dry/wet of the current segment
    std::vector<float> dryScratch;            // the dry signal of the current segment, one channel
    std::vector<float> switchGainScratch;     // per-sample switch gain of the current segment

    // Output advance: the last `outputAdvance` samples before each hop are output before the
    // frame that would complete them is made. They lack that frame's first samples, where the
    // window rises from 0 (squared weight 2e-5 at sample 22 of a 1024 frame, less in longer
    // ones); these gains make up for the missing weight, exactly for an unchanged spectrum.
    // advanceGains[i] is for the sample that the coming frame's sample i would have completed.
    int outputAdvance = 0;                    // takes effect at prepare
    int preparedOutputAdvance = 0;            // in use
    std::array<float, maxOutputAdvance> advanceGains {};

    DelayedControl dryWetControl;             // dryWet per input sample, read at the output latency

    // While an effect moves content down, the mixed output is high-passed at 20 Hz (see
    // SubsonicFilter). It stays engaged until the last such frame has left the output and
    // subsonicHoldSeconds more, and is skipped when off.
    SubsonicFilter subsonicFilter;
    std::vector<float> subsonicStrengthScratch;   // per-sample strength the filter heads for in a segment
    int subsonicHoldSamples = 0;              // output samples the filter stays on for without a new downward frame
    int subsonicExtraHoldSamples = 0;         // subsonicHoldSeconds at the prepared rate
    int samplesSinceReset = 0;                // since the frame state was last cleared; saturates
};
