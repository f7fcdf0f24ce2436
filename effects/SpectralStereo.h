#pragma once

#include "SpectralEffect.h"

#include <vector>

/** Spreads, narrows or scatters the two channels' spectra ("Width" and "Scatter" modes).

    Relies on the frame engine's lockstep order: at each hop channel 0's frame comes
    first, so channel 1 reads channel 0's frame of the same hop and channel 0 reads
    channel 1's frame of the previous hop.

    Narrowing in "Width" scales the side spectrum (half the complex difference of the
    channels) by 2 x width around the mid spectrum (their complex mean), so width 0 is
    mono and keeps both channels' content. Channel 0 comes before channel 1's frame of its
    hop, so it takes the side from the last two hops, carried forward one hop at its own
    phase advance: exact for steady sounds, and content common to both channels needs no
    side at all. Channel 1 then gives the two channels exactly the scaled difference of
    their inputs, so the width holds for every sound and width 0 is two identical channels.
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

    /** Clears the channel copies; allocates them (2049 bins each) only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    int mode = widthMode;  // StereoMode; any other value leaves frames unchanged
    float width = 0.5f;    // 0..1, 0.5 neutral in both modes

    std::vector<float> channel0Magnitudes;   // channel 0's input magnitudes of its latest frame
    std::vector<float> channel0Phases;       // channel 0's input phases of its latest frame (radians)
    std::vector<float> channel1Magnitudes;   // channel 1's input magnitudes of its latest frame
    bool haveChannel1 = false;               // channel1Magnitudes holds data

private:
    void processWidth (float* magnitudes, float* phases, int numBins, int channel) noexcept;
    void processScatter (float* magnitudes, float* phases, int numBins, int channel) noexcept;
    void moveTowardChannel0 (float* magnitudes, float* phases, int numBins, float amount) const noexcept;

    /** The input frames of both channels at one hop, as they came (magnitudes, phases in radians), 2049 each. */
    struct HopInputs
    {
        std::vector<float> leftMagnitudes, leftPhases, rightMagnitudes, rightPhases;
    };

    /** Channel 1: keeps this hop's inputs of both channels; works out the side spectrum
        (L - R) / 2 at once only while narrowing, otherwise when narrowing next needs it. */
    void recordSide (const float* magnitudes, const float* phases, int numBins) noexcept;

    /** The side spectrum of a hop's inputs into `side`; leaves both inputs in leftSpectrum and rightSpectrum. */
    void computeSide (const HopInputs& inputs, std::vector<float>& side, int numBins) noexcept;

    /** Narrowing: brings latestSide and earlierSide up to date with the last two hops' inputs. */
    void updateSides (int numBins) noexcept;
    void narrowChannel0 (float* magnitudes, float* phases, int numBins, float keptSide) noexcept;
    void narrowChannel1 (float* magnitudes, float* phases, int numBins, float keptSide) noexcept;

    std::vector<float> binOctaves;    // log2 (bin + 1) of every bin, 2049, filled by the first prepare

    // Interleaved complex spectra (real, imaginary), 2 x 2049 floats each.
    std::vector<float> leftSpectrum;  // channel 0's input of the current hop
    std::vector<float> rightSpectrum; // channel 1's input of the current hop
    std::vector<float> leftOutput;    // what channel 0 put out this hop while narrowing
    std::vector<float> latestSide;    // side spectrum of the last hop channel 1 has seen
    std::vector<float> earlierSide;   // side spectrum of the hop before that
    bool leftOutputReady = false;     // leftOutput belongs to this hop

    // The side spectra are only needed while narrowing; otherwise the inputs of the last two
    // hops are kept, and the sides are worked out from them when narrowing starts.
    HopInputs latestInputs;           // inputs of the last hop channel 1 has seen
    HopInputs earlierInputs;          // inputs of the hop before that
    bool latestSideCurrent = true;    // latestSide belongs to latestInputs
    bool earlierSideCurrent = true;   // earlierSide belongs to earlierInputs
};
