#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Spreads, narrows or scatters the two channels' spectra ("Width" and "Scatter" modes). */
class SpectralStereo : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    int mode = 0;          // 0 "Width", 1 "Scatter"
    float width = 0.5f;    // 0..1, 0.5 neutral
    std::vector<float> channel0Magnitudes;
    std::vector<float> channel0Phases;
    std::vector<float> channel1Magnitudes;
    bool haveChannel1 = false;
};
