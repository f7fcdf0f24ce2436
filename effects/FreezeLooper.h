#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Records the last 256 frames while inactive and loops them back while active,
    at -2..2 frames per frame with magnitude and phase interpolation. Never bypassed:
    the parameter feed switches it with `active`.
*/
class FreezeLooper : public SpectralEffect
{
public:
    static constexpr int ringFrames = 256;

    /** Below this |speed| the read position holds and the frame there is repeated. */
    static constexpr float holdSpeed = 0.001f;

    struct ChannelState
    {
        std::vector<float> magnitudeRing;   // ringFrames x 2049; slot s holds bins at s * 2049 + bin
        std::vector<float> phaseRing;       // same layout, radians
        int writeIndex = 0;                 // slot written by the next recorded frame
        int recordedCount = 0;              // valid slots, 0..256
        float readPosition = 0.0f;          // frames from the oldest recorded frame
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;

    /** Empties the rings; allocates them (two of 256 x 2049 floats per channel) only on the first call. */
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    bool active = false;      // "looperActive"; written by the parameter feed every block
    bool playing = false;     // playback has started; cleared by every recorded frame and by prepare
    float speed = 1.0f;       // frames advanced per processed frame, -2..2 (negative plays backwards)
    int fftSize = 2048;
    std::array<ChannelState, 2> channels;

private:
    void record (ChannelState& state, const float* magnitudes, const float* phases, int numBins) noexcept;
    void play (ChannelState& state, float* magnitudes, float* phases, int numBins) const noexcept;
};
