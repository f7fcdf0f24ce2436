#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Smears each bin's magnitude over time with a one-pole smoother. */
class SpectralBlur : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Smoothing per reference hop, 0..0.99, rescaled to the actual hop. */
    void setDecay (float newDecay) noexcept;

    /** Seconds the smoothed magnitudes take to fall by fallDb once the input stops, at a
        `decay` per reference hop, at this rate and frame size: 0 when nothing is smoothed. */
    static double secondsToFall (float decay, double fallDb, double sampleRate, int fftSize) noexcept;

    float decay = 0.5f;        // smoothing per reference hop, 0..0.99
    float coefficient = 0.5f;  // decay rescaled to the actual hop
    float hopRatio = 1.0f;
    std::array<std::vector<float>, 2> smoothed;
};
