#pragma once

#include "SpectralEffect.h"

#include <array>
#include <atomic>
#include <vector>

/** Opens or closes each bin against a threshold with 4 dB of hysteresis.

    A bin that opens takes full gain in the same frame; a bin that closes fades by the
    smoothing coefficient per hop, so tails die away without a cut.

    Magnitudes are compared after scaling by 2 / fftSize, the same level scale as the
    compressor's, so a threshold means the same input level at every frame size
    (a bin-centred sine of amplitude A reads A / 2). Phases are never touched.
*/
class SpectralGate : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** 1 - mean gain of channel 0's last frame (0 all open .. 1 all closed); written by the
        audio thread once per frame, read by the editor; relaxed order on both sides. */
    std::atomic<float> gainReduction { 0.0f };
    float thresholdDb = -60.0f;              // opening threshold in dB of the scaled magnitude, -80..0
    float smoothing = 0.85f;                 // per-hop gain retention while a bin closes (0.85 per reference hop, rescaled)
    float levelScale = 0.0009765625f;        // 2 / fftSize: raw transform magnitude to sine amplitude / 2
    std::array<std::vector<float>, 2> gains; // per-bin gain of channels 0 and 1, 2049 after the first prepare
};
