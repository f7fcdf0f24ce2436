#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Band-pass from the magnitude responses of a first-order high-pass and low-pass. */
class SpectralFilter : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Rebuilds `weights` for numBins bins. */
    void updateWeights (int numBins) noexcept;

    float lowCut = 20.0f;       // high-pass corner in Hz
    float highCut = 20000.0f;   // low-pass corner in Hz
    double sampleRate = 44100.0;
    int fftSize = 2048;
    std::vector<float> weights;
    bool dirty = true;
    int tableBins = 0;
};
