#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Adds a phase-vocoder transposed copy of the frame, as a complex sum, at a level set by `mix`.

    The copy reads the spectrum at bin k / ratio with linear interpolation and gives each
    output bin its own running synthesis phase, advanced by the transposed true frequency;
    every frame the bins around each peak of the copy are locked to that peak's phase.
    Audio thread only; nothing allocates after the first `prepare`.
*/
class SpectralHarmonizer : public SpectralEffect
{
public:
    struct ChannelState
    {
        std::vector<float> previousPhases;   // input phases of the previous frame, radians, 2049
        std::vector<float> synthesisPhases;  // running phases of the copy, radians in [-pi, pi), 2049
        bool initialised = false;            // synthesisPhases seeded from an input frame
    };

    /** Adds the copy to one frame of channel 0 or 1 in place; other channels pass untouched. Never allocates. */
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Clears the phase memory of both channels; allocates only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    float interval = 12.0f;   // semitones, -24..24
    float mix = 0.5f;         // level of the transposed copy, 0..1
    std::array<ChannelState, 2> channels;
    std::vector<float> inputMagnitudes;   // work: copy of the current frame's magnitudes, 2049
    std::vector<float> inputPhases;       // work: copy of the current frame's phases, radians, 2049
    std::vector<float> trueBins;          // work: true frequency of each bin, in bins, 2049
    std::vector<float> copyMagnitudes;    // work: magnitude of the transposed copy at each bin, 2049
    std::vector<float> copyAdvances;      // work: true frequency read for the copy at each bin, in bins, 2049
    std::vector<float> sourcePositions;   // work: fractional bin each output bin reads from, 2049
    std::vector<int> peakBins;            // work: local maxima of the copy's magnitude, 2049

private:
    /** Sets the running phases of each peak's region of bins [first, last] from the peak's own. */
    void lockRegionsToPeaks (float* synthesis, int first, int last) noexcept;
};
