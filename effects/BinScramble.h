#pragma once

#include "SpectralEffect.h"

#include <cstdint>
#include <vector>

/** Moves bins through a seeded random permutation, more of them as the amount rises.

    Magnitude and phase move together; bin 0 never moves. The permutation depends only
    on the seed and the bin count and is shared by both channels.
*/
class BinScramble : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** A different seed marks the permutation for a rebuild; an equal one changes nothing. */
    void setSeed (uint32_t newSeed) noexcept;

    /** Rebuilds `permutation` and `thresholds` for numBins bins (vectors sized by `prepare`). */
    void rebuildPermutation (int numBins) noexcept;

    float amount = 0.5f;      // share of bins moved, 0..1
    uint32_t seed = 42;       // 1..100
    bool dirty = true;
    std::vector<int> permutation;       // source bin of each output bin, 2049
    std::vector<float> magnitudeCopy;   // 2049
    std::vector<float> phaseCopy;       // 2049
    std::vector<float> thresholds;      // per bin, in [0, 1): the bin moves while amount exceeds it
    std::vector<int> sources;           // work: the bin each output bin takes this frame, 2049

private:
    int permutationBins = 0;  // bin count the permutation was built for
};
