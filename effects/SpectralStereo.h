#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Spreads, narrows or scatters the two channels' spectra ("Width" and "Scatter" modes).

    Combines the channels: the frame engine hands it both channels' frames of each hop at
    once (`processPair`), so every output frame is made from the two input frames of its
    own hop, whatever the sound and whatever the host's block size.

    Narrowing in "Width" scales the side spectrum (half the complex difference of the
    channels) by 2 x width around the mid spectrum (their complex mean): width 0 gives both
    channels exactly the mid, keeping what either channel alone held at half its level.
    Widening spreads each bin's two magnitudes apart around their mean and turns the
    channels' phases apart by an amount that grows with log2 of the bin number.
*/
class SpectralStereo : public SpectralEffect
{
public:
    enum StereoMode
    {
        widthMode = 0,
        scatterMode = 1
    };

    bool combinesChannels() const noexcept override { return true; }

    /** One hop of both channels in place; magnitudes1 and phases1 null for a mono stream. */
    void processPair (float* magnitudes0, float* phases0, float* magnitudes1, float* phases1, int numBins) noexcept override;

    /** One channel's frame with no partner, as a mono stream's: narrowing leaves it as it is,
        widening only turns its phases, "Scatter" only thins its own bins. A channel above 1
        is left unchanged. */
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Allocates the work spectra (2049 bins each) on the first call only. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    int mode = widthMode;  // StereoMode; any other value leaves frames unchanged
    float width = 0.5f;    // 0..1, 0.5 neutral in both modes

private:
    /** One hop; an entry of the two arrays of arrays is null for a channel that is not there. */
    void processHop (float* const* magnitudes, float* const* phases, int numBins) noexcept;
    void widen (float* const* magnitudes, float* const* phases, int numBins, float w) const noexcept;
    void narrow (float* const* magnitudes, float* const* phases, int numBins, float w) noexcept;
    void scatter (float* const* magnitudes, float* const* phases, int numBins) const noexcept;

    std::vector<float> binOctaves;    // log2 (bin + 1) of every bin, 2049, filled by the first prepare
    std::vector<float> leftSpectrum;  // work: channel 0 as interleaved complex bins, 2 x 2049
    std::vector<float> rightSpectrum; // work: channel 1 likewise
};
