#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Per-bin delay of whole frames (1 to 255) with curve, feedback and tempo sync.

    The delay lines hold complex values, so echoes keep their phase relation. They are
    stored frame by frame (all bins of one slot side by side, real and imaginary part
    together): every bin of a frame writes the same slot, so a frame writes one
    contiguous row and reads rows close to each other instead of touching four cache
    lines per bin. Clearing
    (switch-on, `prepare`) does not touch the 8 MB of ring memory: each bin counts the
    frames written since the last clear, and a slot older than that count reads as
    silence. So a clear costs a few kilobytes whatever the frame size, and no block
    carries a burst of memory traffic.
*/
class SpectralDelay : public SpectralEffect
{
public:
    static constexpr int ringFrames = 256;

    struct ChannelState
    {
        std::vector<float> ring;         // ringFrames x 2049 complex values, frame-major: slot s of bin k
                                         // at 2 (s * 2049 + k) (real part), the imaginary part after it;
                                         // then one complex zero that silent reads point at
        std::vector<int> writeIndex;     // per bin, slot written next
        std::vector<int> framesWritten;  // per bin, frames written since the last clear, at most ringFrames
        float smoothedDelay = -1.0f;     // frames actually used; -1 until set
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Silences both channels' rings (switch-on); keeps each bin's write position. Audio thread, no allocation. */
    void clearRings() noexcept;

    /** Delay in frames the settings ask for: the note value at `bpm` when synced, else `time` x 255; at most 255. */
    float targetDelayFrames() const noexcept;

    /** The same for given settings: `time` 0..1, or the "delaySyncDiv" note value at `tempoBpm`
        when `sync` is on and the tempo above 0; in frames of fftSize / 4 at sampleRate. */
    static float delayFramesFor (float time, bool sync, int division, double tempoBpm, double sampleRate, int fftSize) noexcept;

    /** Seconds the echoes take to fall by fallDb once the input stops, for a delay of
        delayFrames (the longest any bin gets) and a feedback of 0..0.95. */
    static double secondsToFall (float delayFrames, float feedbackGain, double fallDb, double sampleRate, int fftSize) noexcept;

    float time = 0.3f;          // fraction of 255 frames
    float curve = 0.5f;         // -1..1
    float feedback = 0.3f;      // 0..0.95
    float mix = 1.0f;           // 0..1
    bool syncEnabled = false;
    int syncDivision = 2;       // "delaySyncDiv" index 0..9
    double bpm = 120.0;         // host tempo, written by the processor
    double sampleRate = 44100.0;
    int fftSize = 2048;
    bool wasEnabled = false;    // "delayEnable" of the previous block
    std::array<ChannelState, 2> channels;
    std::vector<float> inputReals;   // work: the frame as complex values, real parts, 2049
    std::vector<float> inputImags;   // work: imaginary parts, 2049
    std::vector<int> readPositions;  // work: index in the ring of each bin's delayed value, -1 for silence, 2049
    std::vector<float> feedbackGains;   // work: each bin's feedback gain, 2049
    std::vector<float> delayedReals;    // work: each bin's delayed value read from the ring, real parts, 2049
    std::vector<float> delayedImags;    // work: imaginary parts, 2049

private:
    BRINDLE_WIDE_FRAME_MEMBERS
};
