#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Snapshots the spectrum when switched on and blends later frames' magnitudes toward it. */
class SpectralMorph : public SpectralEffect
{
public:
    struct ChannelState
    {
        std::vector<float> snapshot;
        bool captured = false;
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** A switch-on forgets both snapshots, so each channel takes a new one at its next frame. */
    void setEnabled (bool shouldBeEnabled) noexcept;

    float amount = 0.0f;   // blend toward the snapshot, 0..1
    bool enabled = false;
    std::array<ChannelState, 2> channels;
};
