#pragma once

#include "SpectralEffect.h"

#include <array>
#include <cstdint>
#include <vector>

/** Peak-locked phase-vocoder transposition by -24..24 semitones. Channel 1 follows
    channel 0's peak and phase decisions for the same frame through `frames`.
*/
class SpectralShift : public SpectralEffect
{
public:
    static constexpr int numFrameRecords = 16;

    struct ChannelState
    {
        std::vector<float> lastInputPhases;     // input phases of the previous frame
        std::vector<float> outputPhases;        // output phase of each bin in the previous frame
        std::vector<float> previousMagnitudes;  // channel 0's previous input magnitudes
    };

    struct FrameRecord
    {
        std::vector<int> peakBins;              // channel 0's peaks
        std::vector<float> peakOutputPhases;    // output phase channel 0 gave each peak
        std::vector<float> peakInputPhases;     // channel 0's input phase of each peak
        bool transient = false;
        bool valid = false;
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    float semitones = 0.0f;   // -24..24, written by the parameter feed
    int fftSize = 0;
    int hopSize = 0;
    std::array<ChannelState, 2> channels;
    std::vector<float> outMagnitudes;
    std::vector<float> trueBins;
    std::vector<float> outPhases;
    std::vector<int> peaks;
    std::array<FrameRecord, numFrameRecords> frames;
    std::array<uint32_t, 2> frameCounters {};  // frames per channel since prepare; only the low bits are used
};
