#pragma once

#include "SpectralEffect.h"
#include "SpectralShift.h"

#include <vector>

/** Adds to the frame a copy of itself transposed by `interval`, as a complex sum at a level set by `mix`.

    The copy is the pitch shifter's: each spectral peak's region moves rigidly to the
    transposed position, so a tone's lobe keeps its shape and level whatever the interval,
    and each partial's phase runs on by its transposed true frequency (see SpectralShift).
    Added as a complex sum, the copy leaves the dry signal at full level. Audio thread only;
    nothing allocates after the first `prepare`.
*/
class SpectralHarmonizer : public SpectralEffect
{
public:
    /** Adds the copy to one frame of channel 0 or 1 in place; other channels pass untouched. Never allocates. */
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Clears the transposer's phase memory; allocates only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** True while a copy below the input is added. */
    bool movesContentDown() const noexcept override;

    float interval = 12.0f;   // semitones, -24..24
    float mix = 0.5f;         // level of the transposed copy, 0..1
    SpectralShift transposer;             // makes the copy, with phase memory for both channels
    std::vector<float> copyMagnitudes;    // work: the transposed copy's magnitudes, 2049
    std::vector<float> copyPhases;        // work: the transposed copy's phases, radians, 2049
    std::vector<float> sumMagnitudes;     // work: the input and the copy summed, magnitudes, 2049
    std::vector<float> sumPhases;         // work: their phases, radians, 2049

private:
    BRINDLE_WIDE_TARGET void addCopyWide (float* magnitudes, float* phases, int numBins) noexcept;
    void addCopyBaseline (float* magnitudes, float* phases, int numBins) noexcept;
    /** Adds the transposed copy (copyMagnitudes, copyPhases) to the frame at the mix level. */
    BRINDLE_ALWAYS_INLINE void addCopy (float* magnitudes, float* phases, int numBins) noexcept;
};
