#pragma once

#include "SpectralEffect.h"

#include <cstdint>
#include <vector>

/** Moves bins through a seeded random permutation, more of them as the amount rises. */
class BinScramble : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** A different seed marks the permutation for a rebuild; an equal one changes nothing. */
    void setSeed (uint32_t newSeed) noexcept;

    /** Rebuilds `permutation` and `thresholds` for numBins bins. */
    void rebuildPermutation (int numBins) noexcept;

    float amount = 0.5f;      // share of bins moved, 0..1
    uint32_t seed = 42;       // 1..100
    bool dirty = true;
    std::vector<int> permutation;
    std::vector<float> magnitudeCopy;
    std::vector<float> phaseCopy;
    std::vector<float> thresholds;
};
