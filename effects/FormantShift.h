#pragma once

#include "SpectralEffect.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** Moves the cepstral spectral envelope by -12..12 semitones and keeps the fine structure.

    Each frame's log magnitude spectrum is smoothed by a raised-cosine lifter on its
    cepstrum; the envelope is resampled along the frequency axis by the shift's ratio
    and multiplied back onto magnitude / envelope. Phases are not touched. No state
    carries between frames; both channels share the work buffers. Audio thread only.

    The cepstrum is taken with complex transforms of the mirrored log spectrum: with
    the static FFTW back-end JUCE's real-only transforms allocate a buffer on every
    call, its complex transforms do not.
*/
class FormantShift : public SpectralEffect
{
public:
    /** Shifts the envelope of one frame of channel 0 or 1 in place; other channels pass untouched. Never allocates. */
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** The first call makes the transforms for all frame sizes and sizes the buffers; later calls only select. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    float semitones = 0.0f;   // -12..12, written by the parameter feed
    int fftSize = 2048;       // samples, N of the last prepare
    int lifterLength = 50;    // quefrency bins kept: max(N / 30, 10)
    juce::dsp::FFT* fft = nullptr;                        // transform for fftSize, one of `transforms`
    std::array<std::unique_ptr<juce::dsp::FFT>, 3> transforms;   // one per frame size, made by the first prepare
    std::vector<juce::dsp::Complex<float>> logSpectrum;   // work: log magnitudes, mirrored to a full even spectrum, 4096
    std::vector<juce::dsp::Complex<float>> cepstrum;      // work: real cepstrum of the frame, 4096
    std::vector<float> envelope;        // smoothed magnitude envelope of the frame, 2049
    std::vector<float> warpedEnvelope;  // the envelope after the shift, 2049
    std::vector<float> fineStructure;   // magnitude / envelope, 2049
    std::vector<float> lifterWeights;   // raised-cosine lifter of the current frame size, quefrency 0..lifterLength
};
