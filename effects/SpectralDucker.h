#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Lowers each bin while the same sidechain bin is above the threshold; instant attack, smoothed release.

    The sidechain arrays belong to the frame engine, which hands them over before
    channel 0's frame of every hop; both channels of that hop read the same spectrum.
*/
class SpectralDucker : public SpectralEffect
{
public:
    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Resets the gains to 1; allocates them (2049 floats per channel) only on the first call. Keeps the sidechain pointer. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** Keeps the magnitude pointer and bin count; the phases are not read. */
    void setSidechain (const float* magnitudes, const float* phases, int numBins) noexcept override;

    /** Release time in seconds (floored at 0.01 s), turned into a per-hop coefficient for the prepared hop;
        a time that is not finite leaves the coefficient as it was. */
    void setRelease (float releaseSeconds) noexcept;

    float amount = 0.5f;               // depth, 0..1: a ducked bin is scaled by 1 - amount
    float thresholdDb = -30.0f;        // -60..0, on sidechain magnitudes scaled by 2 / fftSize
    float releaseCoefficient = 0.95f;  // per-frame release smoothing, from setRelease
    int fftSize = 2048;
    float sampleRate = 44100.0f;       // Hz
    const float* sidechainMagnitudes = nullptr;
    int sidechainBins = 0;
    std::array<std::vector<float>, 2> gains;   // per channel and bin, the linear gain of the last frame
};
