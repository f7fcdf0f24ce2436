#pragma once

#include "EffectHelpers.h"
#include "SpectralEffect.h"

#include <array>
#include <cstdint>
#include <vector>

/** Peak-locked phase-vocoder transposition by -24..24 semitones.

    Each frame's spectral peaks are found, and every peak's region (the bins between the
    quietest bins towards its neighbouring peaks) moves rigidly by the shift of its tone,
    from the tone's true frequency to the transposed one: the tone's window lobe is placed
    exactly, to any fraction of a bin, and the rest of the region is read between bins, so
    the lobe's shape and with it the tone's level survive the move. Moved bins keep their
    phase offsets to the peak (identity phase locking); the peak's phase advances by its
    transposed true frequency, or takes the input phase on a transient. Channel 1 follows
    channel 0's peaks, shifts and phase decisions for the same frame through `frames`, so
    both channels are shifted alike. What a shift would move below about 20 Hz or past the
    top bin is dropped. Audio thread only; nothing allocates after the first `prepare`.
*/
class SpectralShift : public SpectralEffect
{
public:
    static constexpr int numFrameRecords = 16;   // a power of two: slot = frame counter & (numFrameRecords - 1)

    /** Peaks are at least three bins apart (each beats two neighbours on either side), so a frame holds at most a third of its bins. */
    static constexpr int maxPeaks = effectHelpers::maxBins / 3;   // 683

    struct ChannelState
    {
        std::vector<float> lastInputPhases;     // input phases of the previous frame, radians, 2049
        std::vector<float> outputPhases;        // output phase of each bin in the previous frame, radians, 2049
        std::vector<float> previousMagnitudes;  // channel 0's previous input magnitudes, 2049
        std::vector<float> peakOutputPhases;    // output phase at the frame's centre each previous-frame peak got, by input bin, radians, 2049
        std::vector<float> peakInputCentres;    // input phase at the frame's centre of each previous-frame peak, by input bin, radians, 2049
        std::vector<int> peakTargets;           // target of each previous-frame peak by input bin; -1 where no peak was, 2049
        std::vector<int> previousPeaks;         // the previous frame's peaks, capacity maxBins
        float previousRatio = 1.0f;             // frequency ratio of the previous frame
    };

    struct FrameRecord
    {
        std::vector<int> peakBins;              // channel 0's peaks, capacity maxPeaks
        std::vector<float> peakShifts;          // shift channel 0 moved each peak's region by, in bins
        std::vector<float> movedTones;          // where channel 0 moved each peak's tone (true frequency), in bins
        std::vector<float> peakOutputPhases;    // output phase at the frame's centre channel 0 gave each peak (0 when dropped), radians
        std::vector<float> peakInputPhases;     // channel 0's input phase at the frame's centre of each peak (0 when dropped), radians
        bool transient = false;
        bool valid = false;                     // written by channel 0 since the last prepare
    };

    /** Shifts one frame of channel 0 or 1 in place; other channels pass untouched. Never allocates. */
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Clears all phase memory, the frame counters and the records; allocates only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** True while the shift transposes down. */
    bool movesContentDown() const noexcept override;

    /** Takes note of a frame of channel 0 or 1 that is not shifted (the harmonizer's silent
        frames): the next shifted frame measures its true frequencies against it and starts
        its partials afresh. Never allocates. */
    void followUnshiftedFrame (const float* magnitudes, const float* phases, int numBins, int channel) noexcept;

    float semitones = 0.0f;   // -24..24, written by the parameter feed
    int fftSize = 0;          // samples; 0 until the first prepare

    /** Moved content may not land below this bin or beyond the last one: what the shift would
        put below about 20 Hz or past the top of the spectrum is dropped. Set by prepare. */
    float lowestTargetBin = 0.0f;   // bins (fractional): the lowest frequency a moved peak may reach
    int lowestOutputBin = 0;        // the first bin whose centre frequency is at or above that frequency
    std::array<ChannelState, 2> channels;
    std::vector<float> outMagnitudes;   // work: magnitude gathered at each target bin, 2049
    std::vector<float> outPhases;       // work: phase assigned to each target bin, radians, 2049
    std::vector<int> peaks;             // work: peak bins of the current frame, capacity 2049
    std::array<FrameRecord, numFrameRecords> frames;
    std::array<uint32_t, 2> frameCounters {};  // frames per channel since prepare; wraps, only the low bits are used

    /** True while the output phases follow the input's, so a frame below the pass-through
        threshold may pass unchanged; decided by channel 0 and shared by both channels. */
    bool phasesAligned = true;
    bool passingThrough = false;   // this hop's decision, taken on channel 0

private:
    BRINDLE_WIDE_FRAME_MEMBERS

    /** Fills `peaks` with the frame's spectral peaks (see isSpectralPeak), lowest first. */
    void findPeaks (const float* magnitudes, int numBins) noexcept;
    /** The quietest bin strictly between two peaks (the lower one on a tie): where their regions meet. */
    static int valleyBin (const float* magnitudes, int peakBin, int nextPeakBin) noexcept;
    /** The previous frame's peak within two bins of `peakBin`, nearest first, or -1. */
    static int trackedPeak (const ChannelState& state, int peakBin, int numBins) noexcept;
    /** Makes this frame's peaks, their output phases and targets what the next frame tracks. */
    void rememberPeaks (ChannelState& state, int numPeaks) noexcept;

    std::vector<float> alignedReal;         // work: a region's bins seen from its peak, less its tone's lobe (real part), 2049
    std::vector<float> alignedImag;         // work: the same, imaginary part, 2049
    std::vector<float> movedLobes;          // work: the moved tone's lobe at each output bin a region covers, 2049
    std::vector<float> movedReal;           // work: the moved region at each output bin it covers (real part), 2049
    std::vector<float> movedImag;           // work: the same, imaginary part, 2049
    std::vector<float> currentPeakPhases;   // work: output phase of each of this frame's peaks, by peak index
    std::vector<float> currentPeakInputs;   // work: input phase at the frame's centre of each of this frame's peaks, by peak index
    std::vector<int> currentPeakTargets;    // work: target of each of this frame's peaks; -1 when dropped
};
