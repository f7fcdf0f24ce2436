#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Tilts the spectrum around 1 kHz by up to 4 dB per octave, limited to +-12 dB. */
class SpectralTilt : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Rebuilds `gains` for numBins bins. */
    void updateGainTable (int numBins) noexcept;

    float tilt = 0.0f;   // -1..1
    double sampleRate = 44100.0;
    int fftSize = 2048;
    std::vector<float> gains;
    bool dirty = true;
    int tableBins = 0;
};
