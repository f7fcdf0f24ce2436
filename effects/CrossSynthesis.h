#pragma once

#include "SpectralEffect.h"

/** Imposes the sidechain's magnitudes (mode 0) or phases (mode 1) on the main signal. */
class CrossSynthesis : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;
    void setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept override;
    bool needsSidechainPhase() const noexcept override;

    int mode = 0;        // 0 "Mag from SC", 1 "Phase from SC"
    float blend = 0.5f;  // 0..1
    const float* sidechainMagnitudes = nullptr;
    const float* sidechainPhases = nullptr;
    int sidechainBins = 0;
};
