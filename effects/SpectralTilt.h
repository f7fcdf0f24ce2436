#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Tilts the spectrum around 1 kHz by up to 4 dB per octave, limited to +-12 dB.

    Each bin's magnitude is multiplied by a cached gain; the table is shared by both
    channels and rebuilt inside the next processed frame after `dirty` is set or the
    bin count changes. Bin 0 and the phases are never touched.
*/
class SpectralTilt : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Rebuilds `gains` for numBins bins (at most 2049) and clears `dirty`. Never allocates. */
    void updateGainTable (int numBins) noexcept;

    float tilt = 0.0f;           // -1..1; the parameter feed sets `dirty` when it changes the value
    double sampleRate = 44100.0; // Hz, from the last prepare
    int fftSize = 2048;          // samples, from the last prepare
    std::vector<float> gains;    // linear gain per bin, 2049 after the first prepare
    bool dirty = true;           // the table must be rebuilt before use
    int tableBins = 0;           // bin count the table was built for

private:
    std::vector<float> octaves;        // log2 of each bin's frequency over the pivot's, 2049 after the first prepare
    double octavesSampleRate = 0.0;    // Hz the octaves were worked out at
    int octavesFftSize = 0;            // frame size the octaves were worked out at
    int octaveBins = 0;                // bins 1 .. octaveBins - 1 hold octaves
};
