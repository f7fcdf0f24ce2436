#pragma once

#include "SpectralEffect.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** Moves the cepstral spectral envelope by -12..12 semitones and keeps the fine structure. */
class FormantShift : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    float semitones = 0.0f;   // -12..12
    int fftSize = 2048;
    int lifterLength = 50;    // quefrency bins kept: max(N / 30, 10)
    juce::dsp::FFT* fft = nullptr;                        // transform for fftSize, one of `transforms`
    std::array<std::unique_ptr<juce::dsp::FFT>, 3> transforms;   // one per frame size, made by the first prepare
    std::vector<float> cepstrum;        // 2 x 4096
    std::vector<float> envelope;        // 2049
    std::vector<float> warpedEnvelope;  // 2049
    std::vector<float> fineStructure;   // 2049
};
