#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Band-pass from the magnitude responses of a first-order high-pass at `lowCut` and a
    first-order low-pass at `highCut`.

    Each bin's magnitude is multiplied by a cached weight; the table is shared by both
    channels and rebuilt inside the next processed frame after `dirty` is set or the
    bin count changes. At the widest settings the frame passes unchanged. Bin 0 and
    the phases are never touched.
*/
class SpectralFilter : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Rebuilds `weights` for numBins bins (at most 2049) and clears `dirty`. Never allocates. */
    void updateWeights (int numBins) noexcept;

    float lowCut = 20.0f;        // high-pass corner in Hz, 20..1000; the feed sets `dirty` when it changes
    float highCut = 20000.0f;    // low-pass corner in Hz, 500..20000; the feed sets `dirty` when it changes
    double sampleRate = 44100.0; // Hz, from the last prepare
    int fftSize = 2048;          // samples, from the last prepare
    std::vector<float> weights;  // linear weight per bin, 2049 after the first prepare
    bool dirty = true;           // the table must be rebuilt before use
    int tableBins = 0;           // bin count the table was built for
};
