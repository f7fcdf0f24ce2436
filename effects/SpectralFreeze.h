#pragma once

#include "SpectralEffect.h"

#include <array>
#include <cstdint>
#include <vector>

/** Holds a captured spectrum and plays it instead of the input while engaged.

    While disengaged every frame passes unchanged and is captured, so engaging holds
    the latest frame. Never bypassed: the parameter feed switches it with `active`.
*/
class SpectralFreeze : public SpectralEffect
{
public:
    enum FreezeMode
    {
        staticMode = 0,
        accumulateMode = 1,
        decayMode = 2,
        stochasticMode = 3
    };

    struct ChannelState
    {
        std::vector<float> magnitudes;   // held magnitudes, 2049 after the first prepare
        std::vector<float> phases;       // held phases in radians, 2049
        bool captured = false;
        uint32_t randomState = 12345;
        int capturedFftSize = 0;         // frame size the held magnitudes belong to
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    bool active = false;                 // written by the parameter feed every block
    int mode = staticMode;               // FreezeMode, written by the parameter feed every block
    float decayPerHop = 0.98f;           // magnitude retention per hop (Decay mode)
    float accumulateCoefficient = 0.05f; // weight of the new frame per hop (Accumulate mode)
    int fftSize = 0;                     // 0 until the first prepare
    std::array<ChannelState, 2> channels;

private:
    void remapToFrameSize (ChannelState& state, int newFftSize) noexcept;
    void capture (ChannelState& state, const float* magnitudes, const float* phases, int numBins) noexcept;

    std::vector<float> remapScratch;     // 2049, used when a held spectrum moves to a new frame size
    std::vector<float> phaseJitter;      // 2049, the current frame's random phase offsets (Stochastic mode)
};
