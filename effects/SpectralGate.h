#pragma once

#include "SpectralEffect.h"

#include <array>
#include <atomic>
#include <vector>

/** Opens or closes each bin against a threshold with 4 dB of hysteresis and a smoothed gain. */
class SpectralGate : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** 1 - mean gain of channel 0's last frame; written by the audio thread, read by the editor (relaxed). */
    std::atomic<float> gainReduction { 0.0f };
    float thresholdDb = -60.0f;   // -80..0
    float smoothing = 0.85f;      // per-hop gain smoothing
    std::array<std::vector<float>, 2> gains;
};
