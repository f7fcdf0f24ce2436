#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Adds a phase-vocoder transposed copy of the frame, as a complex sum, at a level set by `mix`. */
class SpectralHarmonizer : public SpectralEffect
{
public:
    struct ChannelState
    {
        std::vector<float> previousPhases;   // input phases of the previous frame
        std::vector<float> synthesisPhases;  // running phases of the copy, [-pi, pi)
        bool initialised = false;
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    float interval = 12.0f;   // semitones, -24..24
    float mix = 0.5f;         // level of the transposed copy, 0..1
    float phaseStep = 0.0f;   // expected phase advance of bin 1 per hop
    std::array<ChannelState, 2> channels;
    std::vector<float> inputMagnitudes;
    std::vector<float> inputPhases;
    std::vector<float> trueBins;
};
