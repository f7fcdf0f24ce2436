#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Spreads, narrows or scatters the two channels' spectra ("Width" and "Scatter" modes).

    Relies on the frame engine's lockstep order: at each hop channel 0's frame comes
    first, so channel 1 reads channel 0's frame of the same hop and channel 0 reads
    channel 1's frame of the previous hop.
*/
class SpectralStereo : public SpectralEffect
{
public:
    enum StereoMode
    {
        widthMode = 0,
        scatterMode = 1
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Clears the channel copies; allocates them (2049 floats each) only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    int mode = widthMode;  // StereoMode; any other value leaves frames unchanged
    float width = 0.5f;    // 0..1, 0.5 neutral in both modes

    // Channel 0's magnitudes of its latest frame, as channel 1 reads them: its output
    // while narrowing in "Width" (so width 0 gives two identical channels), else its input.
    std::vector<float> channel0Magnitudes;
    std::vector<float> channel0Phases;       // channel 0's phases of its latest frame (radians)
    std::vector<float> channel1Magnitudes;   // channel 1's input magnitudes of its latest frame
    bool haveChannel1 = false;               // channel1Magnitudes holds data

private:
    void processWidth (float* magnitudes, float* phases, int numBins, int channel) noexcept;
    void processScatter (float* magnitudes, float* phases, int numBins, int channel) noexcept;
    void moveTowardChannel0 (float* magnitudes, float* phases, int numBins, float amount) const noexcept;

    std::vector<float> binOctaves;   // log2 (bin + 1) of every bin, 2049, filled by the first prepare
};
