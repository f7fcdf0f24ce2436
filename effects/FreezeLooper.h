#pragma once

#include "EffectHelpers.h"
#include "FftPlanning.h"
#include "SpectralEffect.h"
#include "SpectrumRecorder.h"

#include <array>
#include <vector>

/** Records the last 256 frames while inactive and loops them back while active, at -2..2
    frames per frame (negative plays backwards). Never bypassed: the parameter feed
    switches it with `active`.

    Speed moves playback through the recording, not its pitch. Magnitudes are interpolated
    between the two recorded frames around the read position; phases run on from the
    previous played frame, as a phase vocoder's do: each peak advances by its partial's
    true frequency per hop, measured from the phase difference between the nearer recorded
    frame and the one recorded before it, and the bins of the peak's lobe keep their places
    around it. So a looped partial keeps its frequency at every speed, reversed or held, and
    carries on unbroken where the loop wraps from the newest frame to the oldest. Playback
    starts from the oldest frame's own phases, so at speed 1 the first cycle is the
    recording itself.

    Played at any speed but as recorded, the frames no longer add up to the sound they came
    from: where the recording is noise-like (consonants, drums) successive played frames
    share less of their overlap than the recorded ones did, and overlap-added, they come out
    quieter, by up to 3 dB. So the looper overlap-adds its played frames itself, as the frame
    engine will, and gives them the gain that brings their level to the recording's: the
    power of the recorded frames it plays, against the power their overlap-add has over the
    same spans, each averaged over some 28 hops, the two channels together. Frames played as
    they were recorded keep their level untouched.

    Frames recorded as complex bins (`recordSpectrum`) keep them in their slots, real parts
    in the magnitude ring and imaginary parts in the phase ring, and are turned into polar
    form in place when playback first reads them.
*/
class FreezeLooper : public SpectralEffect,
                     public SpectrumRecorder
{
public:
    static constexpr int ringFrames = 256;

    /** Below this |speed| the read position holds and the frame there sustains. */
    static constexpr float holdSpeed = 0.001f;

    /** Frames that overlap at each output sample: the hop is a quarter frame. */
    static constexpr int framesPerWindow = 4;

    struct ChannelState
    {
        std::vector<float> magnitudeRing;   // ringFrames x 2049; slot s holds bins at s * 2049 + bin
        std::vector<float> phaseRing;       // same layout, radians
        int writeIndex = 0;                 // slot written by the next recorded frame
        int recordedCount = 0;              // valid slots, 0..256
        float readPosition = 0.0f;          // frames from the oldest recorded frame
        std::vector<float> outputPhases;    // phases of the channel's last played frame, radians, 2049
        bool phasesRunning = false;         // outputPhases hold a played frame to run on from
        bool framesTurned = false;          // the last played frame's regions turned away from the recording's phases
        std::array<bool, ringFrames> slotIsComplex {};   // the slot holds real and imaginary parts, not magnitudes and phases

        std::vector<float> playedSum;       // overlap-add of the played frames before their gain, 2 x 4096, indexed modulo 2 x fftSize
        int playedSumStart = 0;             // where the next played frame's first sample goes
        std::vector<float> playedOutput;    // the last fftSize samples the overlap-add has completed, 4096, a ring
        int playedOutputStart = 0;          // its oldest sample
        int framesSummed = 0;               // frames played since playback started, counted up to 2 x framesPerWindow - 1
        std::array<float, framesPerWindow> recordedPowers {};   // what the frames played last stand for (mean squares), newest last
        float recordedLevel = 0.0f;         // recorded mean square, averaged
        float playedLevel = 0.0f;           // the overlap-add's mean square over the same frames, averaged
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** True while inactive: every frame is then only recorded. */
    bool onlyRecords() const noexcept override { return ! active; }

    /** Records a frame while inactive, as `process` does, keeping it as complex bins. */
    void recordSpectrum (const float* interleaved, int numBins, int channel) noexcept override;

    /** Empties the rings; allocates the channel state (two rings of 256 x 2049 floats per
        channel), the transforms and the work buffers only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    bool active = false;      // "looperActive"; written by the parameter feed every block
    bool playing = false;     // playback has started; cleared by every recorded frame and by prepare
    float speed = 1.0f;       // frames advanced per processed frame, -2..2 (negative plays backwards)
    int fftSize = 2048;
    std::array<ChannelState, 2> channels;

private:
    void record (ChannelState& state, const float* magnitudes, const float* phases, int numBins) noexcept;
    void play (ChannelState& state, float* magnitudes, float* phases, int numBins, bool held) noexcept;

    /** Runs the channel's output phases on by one hop into recorded frame `nearer` (frames from
        the oldest); a held frame's partials stay within half a bin of their peaks. */
    void advancePhases (ChannelState& state, int nearer, int numBins, bool held) noexcept;

    /** True when a recorded frame's bins near 0 Hz are its tones' lobes and mirror images, as
        the peaks noted by advancePhases give them. */
    bool lowBinsHoldTones (const float* magnitudes, const float* phases, int numBins) const noexcept;

    /** A recorded frame (frames from the oldest) of one of the channel's rings, in polar form. */
    const float* ringFrame (const std::vector<float>& ring, ChannelState& state, int frame) noexcept;

    /** Overlap-adds the played frame (before its gain) into the channel's sum, and returns
        the gain that brings the played level to the recording's; recordedPower is the mean
        square of the recording that the frame plays. */
    float matchLevel (ChannelState& state, const float* magnitudes, const float* phases, int numBins, float recordedPower) noexcept;

    /** Overlap-adds a played frame into the channel's sum, moving the hop it completes to
        playedOutput, and notes what the frame stands for. Once the sum holds every frame that
        overlaps the frame played framesPerWindow - 1 before, adds that frame's recorded and
        played levels to the averages. */
    void addToPlayedSum (ChannelState& state, const float* magnitudes, const float* phases, int numBins, float recordedPower) noexcept;

    /** Empties the channel's played sum and level averages, as playback starts. */
    void startPlayedSum (ChannelState& state) noexcept;

    /** Mean square of the sound a frame's magnitudes stand for, as the Hann window weighs it (Parseval). */
    float meanSquareOf (const float* magnitudes, int numBins) const noexcept;

    /** Mean square of the channel's last fftSize overlap-added samples, as the Hann window weighs them. */
    float windowedMeanSquare (const ChannelState& state) const noexcept;

    std::array<fftPlanning::Transform, effectHelpers::numFrameSizes> transforms;   // one per frame size, made by the first prepare
    juce::dsp::FFT* transform = nullptr;  // the current frame size's
    std::vector<float> window;            // periodic Hann window of the current frame size, 4096
    std::vector<float> synthesisFrame;    // work, 2 x 4096: a played frame's spectrum, then its samples
    float levelSmoothing = 0.0f;          // per-hop retention of the level averages
    std::vector<float> phaseDeviations;   // work, 2049: each bin's phase advance over a hop beyond its centre's, radians
    std::vector<float> toneBins;          // work, 2049: at each peak of the played frame, its tone's frequency in bins
    std::vector<int> tonePeaks;           // work: the played frame's peaks whose tones lie at 20 Hz or above; capacity 1025
    float lowestToneBin = 0.0f;           // bins: 20 Hz at this rate and frame size; set by prepare
};
