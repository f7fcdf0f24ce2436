#pragma once

#include "SpectralEffect.h"

#include "FftPlanning.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** Moves the cepstral spectral envelope by -12..12 semitones and keeps the fine structure.

    Each frame's log magnitude spectrum is smoothed by a raised-cosine lifter on its
    cepstrum; the envelope is resampled along the frequency axis by the shift's ratio
    and multiplied back onto magnitude / envelope. Phases are not touched. No state
    carries between frames; both channels share the work buffers. Audio thread only.

    The mirrored log spectrum and the liftered cepstrum are real, even sequences of N
    values, whose transforms are real and even too: each is computed from one complex
    transform of N / 2 points (even samples as real parts, odd ones as imaginary parts)
    and a pass of twiddles. Complex transforms, because with the static FFTW back-end
    JUCE's real-only transforms allocate a buffer on every call; its complex ones do not.
*/
class FormantShift : public SpectralEffect
{
public:
    /** Shifts the envelope of one frame of channel 0 or 1 in place; other channels pass untouched. Never allocates. */
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** The first call makes the transforms and tables for all frame sizes and sizes the buffers; later calls only select. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    float semitones = 0.0f;   // -12..12, written by the parameter feed
    int fftSize = 2048;       // samples, N of the last prepare
    int lifterLength = 50;    // quefrency bins kept: max(N / 30, 10)
    juce::dsp::FFT* fft = nullptr;                        // complex transform of N / 2 points, one of `transforms`
    std::array<fftPlanning::Transform, 3> transforms;   // one per frame size (N / 2 points), made by the first prepare
    std::vector<float> evenSequence;                      // work: a real, even sequence of N values (log spectrum, then cepstrum), 4096
    std::vector<float> halfSpectrum;      // work: transform of evenSequence read as N / 2 complex values, interleaved, 2 x 2049
    std::vector<float> halfReal;          // work: real parts of halfSpectrum, 2049
    std::vector<float> halfImag;          // work: imaginary parts of halfSpectrum, 2049
    std::vector<float> sourcePositions;   // work: fractional bin each bin reads the envelope from, 2049
    std::vector<float> evenTransform;   // work: the real transform of evenSequence, bins 0..N / 2, 2049
    std::vector<float> envelope;        // smoothed magnitude envelope of the frame, 2049
    std::vector<float> warpedEnvelope;  // the envelope after the shift, 2049
    std::vector<float> fineStructure;   // magnitude / envelope, 2049
    std::vector<float> lifterWeights;   // raised-cosine lifter of the current frame size, quefrency 0..lifterLength

private:
    BRINDLE_WIDE_FRAME_MEMBERS

    /** evenTransform[q] = sum over k of evenSequence[k] cos (2 pi k q / N), q = 0..N / 2. */
    void transformEvenSequence() noexcept;

    std::array<std::vector<float>, 3> twiddleCosines;   // cos (2 pi q / N), q = 0..N / 2, per frame size
    std::array<std::vector<float>, 3> twiddleSines;     // sin (2 pi q / N), q = 0..N / 2, per frame size
    const float* cosines = nullptr;                     // the current frame size's tables
    const float* sines = nullptr;
};
