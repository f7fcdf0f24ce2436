#pragma once

#include "SpectralEffect.h"

#include <array>
#include <atomic>
#include <vector>

/** Per-bin downward compressor with attack and release smoothing.

    Levels are the magnitudes scaled by 2 / fftSize (a bin-centred sine of amplitude A
    reads A / 2). Bin 0 and bins below 1e-10 are never changed; phases are never touched.
*/
class SpectralCompress : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Threshold in dB of the scaled level and ratio (1..20), with the values derived from them. */
    void setCurve (float newThresholdDb, float newRatio) noexcept;

    /** 1 - output/input magnitude sum of channel 0's last frame with signal; written by the
        audio thread once per frame, read by the editor; relaxed order on both sides. */
    std::atomic<float> gainReduction { 0.0f };
    float attack = 0.3f;                     // per-hop coefficient while a gain falls (0.3 per reference hop, rescaled)
    float release = 0.85f;                   // per-hop coefficient while a gain rises (0.85 per reference hop, rescaled)
    float thresholdDb = -20.0f;              // -60..0 dB of the scaled level
    float ratio = 4.0f;                      // 1..20
    float thresholdLinear = 0.1f;            // 10^(thresholdDb / 20)
    float exponent = -0.75f;                 // 1 / ratio - 1
    float levelScale = 0.0009765625f;        // 2 / fftSize
    std::array<std::vector<float>, 2> gains; // per-bin gain of channels 0 and 1, 2049 after the first prepare
    std::vector<float> work;                 // per-bin target gain, then the new gain; 2049
    std::vector<float> inputMagnitudes;      // the frame's magnitudes before compression, 2049
};
