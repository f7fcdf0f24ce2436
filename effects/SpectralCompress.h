#pragma once

#include "SpectralEffect.h"

#include <array>
#include <atomic>
#include <vector>

/** Per-bin compressor with attack and release smoothing on the 2/N-scaled magnitudes. */
class SpectralCompress : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** 1 - output/input magnitude sum of channel 0's last frame; audio thread writes, editor reads (relaxed). */
    std::atomic<float> gainReduction { 0.0f };
    float attack = 0.3f;                  // coefficient while a gain falls
    float release = 0.85f;                // coefficient while a gain rises
    float thresholdDb = -20.0f;           // -60..0
    float ratio = 4.0f;                   // 1..20
    float thresholdLinear = 0.1f;         // 10^(thresholdDb / 20)
    float exponent = -0.75f;              // 1 / ratio - 1
    float levelScale = 0.0009765625f;     // 2 / fftSize
    std::array<std::vector<float>, 2> gains;
};
