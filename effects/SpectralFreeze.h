#pragma once

#include "SpectralEffect.h"
#include "SpectrumRecorder.h"

#include <array>
#include <cstdint>
#include <vector>

/** Holds a captured spectrum and plays it instead of the input while engaged.

    While disengaged every frame passes unchanged and is captured, so engaging holds
    the latest frame. Never bypassed: the parameter feed switches it with `active`.

    A held tone goes on as the tone it was: on engaging, each peak's true frequency is
    measured from the phase advance between the last two captured frames, and every bin
    of the peak's lobe rotates at that frequency, so the lobe keeps its shape and the tone
    its pitch and level. The Accumulate mode keeps measuring: each held bin's frequency
    blends toward the input's as its magnitude does, the lobes follow the peaks of the
    blended spectrum, and each lobe keeps the phase shape of a steady tone, so what blends
    in later sounds at its own pitch and level too. The Stochastic mode turns each lobe by one random step per hop,
    the same for all its bins, so the lobe wanders in phase without coming apart.

    Disengaged, it can record frames as complex bins (`recordSpectrum`): the last two are
    kept so, and turned into the held magnitudes and phases when they are next needed.
*/
class SpectralFreeze : public SpectralEffect,
                       public SpectrumRecorder
{
public:
    enum FreezeMode
    {
        staticMode = 0,
        accumulateMode = 1,
        decayMode = 2,
        stochasticMode = 3
    };

    struct ChannelState
    {
        std::vector<float> magnitudes;   // held magnitudes, 2049 after the first prepare
        std::vector<float> phases;       // held phases in radians, 2049
        bool captured = false;
        uint32_t randomState = 12345;
        int capturedFftSize = 0;         // frame size the held magnitudes belong to
        std::vector<float> previousPhases;   // phases of the frame captured before the held one, radians, 2049
        int framesCaptured = 0;              // frames captured at this frame size, counted up to 2
        std::vector<float> frequencies;      // rotation of each held bin, cycles per sample, 2049
        std::vector<float> trackedBins;      // true frequency measured at each held bin, in bins, 2049
        std::vector<int> lobePeaks;          // the peak whose lobe holds each bin (the bin itself outside any lobe), 2049
        std::vector<float> inputPhases;      // phases of the last frame that came in, radians, 2049
        bool frequenciesMeasured = false;    // frequencies belong to the held frame
        int framesSincePrepare = 0;          // counted up to one more than framesOverlappingStart
        bool heldFrameIsEarly = false;       // the held frame, or the one before it, reaches back before the start of the stream
        std::vector<int> heldPeaks;          // peak bin of each held lobe, ascending; capacity maxBins / 2 + 1
        std::vector<float> recordedSpectrum;           // the held frame as interleaved complex bins while heldIsComplex, 2 x 2049
        std::vector<float> previousRecordedSpectrum;   // the frame before it, likewise while previousIsComplex, 2 x 2049
        int recordedNumBins = 0;             // bins of the frames recorded in complex form
        bool heldIsComplex = false;          // magnitudes, phases and inputPhases are still to be taken from recordedSpectrum
        bool previousIsComplex = false;      // previousPhases are still to be taken from previousRecordedSpectrum
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** True while disengaged: every frame is then only captured. */
    bool onlyRecords() const noexcept override { return ! active; }

    /** Captures a frame while disengaged, as `process` does, keeping it as complex bins. */
    void recordSpectrum (const float* interleaved, int numBins, int channel) noexcept override;

    /** Seconds a held spectrum takes to fall by fallDb in `mode` once the input stops, at this
        rate and frame size: infinity in the Static and Stochastic modes, which hold it. */
    static double secondsToFall (int mode, double fallDb, double sampleRate, int fftSize) noexcept;

    bool active = false;                 // written by the parameter feed every block
    int mode = staticMode;               // FreezeMode, written by the parameter feed every block
    float decayPerHop = 0.98f;           // magnitude retention per hop (Decay mode)
    float accumulateCoefficient = 0.05f; // weight of the new frame per hop (Accumulate mode)
    int fftSize = 0;                     // 0 until the first prepare
    float lowestLobeBin = 0.0f;          // bins: a held lobe whose tone lies below about 20 Hz is dropped; set by prepare
    std::array<ChannelState, 2> channels;

private:
    void remapToFrameSize (ChannelState& state, int newFftSize) noexcept;
    /** Fills the remap scratch with the held spectrum spread over the new grid by power. */
    void remapByPower (const ChannelState& state, int newFftSize) noexcept;
    /** Fills the remap scratch with each held peak's lobe moved whole to its frequency on the
        new grid, and remaps the measured frequencies with it; false when there is no peak. */
    bool remapLobes (ChannelState& state, int newFftSize) noexcept;
    void measureFrequencies (ChannelState& state, int numBins) noexcept;
    /** Gives every bin of each held peak's lobe the peak's tracked frequency; bins outside
        any lobe rotate at their centre frequency. */
    void lockLobes (ChannelState& state, int numBins) noexcept;
    /** Accumulate: blends the held magnitudes and their tracked frequencies toward the input's. */
    void accumulate (ChannelState& state, float* magnitudes, const float* phases, int numBins, bool followsAFrame) noexcept;
    /** Accumulate: puts each held peak's main lobe in the phase relation of an analysed steady tone. */
    void alignLobePhases (ChannelState& state, float* phases, int numBins) noexcept;
    void capture (ChannelState& state, const float* magnitudes, const float* phases, int numBins, bool earlyFrame) noexcept;
    /** Turns the frames recorded as complex bins into the held magnitudes and phases. */
    void takeRecordedSpectra (ChannelState& state) noexcept;

    std::vector<float> remapScratch;     // 2049, used when a held spectrum moves to a new frame size
    std::vector<float> phaseJitter;      // 2049, the current frame's random phase offsets (Stochastic mode)
    std::vector<float> trueBins;         // 2049, work: true frequency of each held bin, in bins
    std::vector<int> peakBins;           // work: peaks of a held spectrum, capacity 2049
};
