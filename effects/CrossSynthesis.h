#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Imposes the sidechain's magnitudes ("Mag from SC") or phases ("Phase from SC") on the main signal.

    The sidechain arrays belong to the frame engine, which hands them over before
    channel 0's frame of every hop; both channels of that hop read the same spectrum.
*/
class CrossSynthesis : public SpectralEffect
{
public:
    enum CrossMode
    {
        magnitudeFromSidechain = 0,
        phaseFromSidechain = 1
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Forgets the sidechain arrays: nothing changes until the next hand-over. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Keeps both pointers (valid until the frame engine's next frame) and the bin count. */
    void setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept override;

    /** True in "Phase from SC": only then are the sidechain's phases computed. */
    bool needsSidechainPhase() const noexcept override;

    int mode = magnitudeFromSidechain;  // CrossMode; other values change nothing
    float blend = 0.5f;                 // 0 the main signal, 1 the sidechain's magnitudes or phases
    const float* sidechainMagnitudes = nullptr;
    const float* sidechainPhases = nullptr;
    int sidechainBins = 0;
    std::vector<float> arcs;            // work: each bin's turn toward the sidechain's phase, radians, 2049
};
