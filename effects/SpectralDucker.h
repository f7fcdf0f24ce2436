#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Lowers each bin while the same sidechain bin is above the threshold; instant attack, smoothed release. */
class SpectralDucker : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;
    void setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept override;

    /** Release time in seconds (floored at 0.01 s), turned into a per-hop coefficient. */
    void setRelease (float releaseSeconds) noexcept;

    float amount = 0.5f;               // 0..1
    float thresholdDb = -30.0f;        // -60..0
    float releaseCoefficient = 0.95f;  // per-frame release smoothing
    int fftSize = 2048;
    float sampleRate = 44100.0f;
    const float* sidechainMagnitudes = nullptr;
    int sidechainBins = 0;
    std::array<std::vector<float>, 2> gains;
};
