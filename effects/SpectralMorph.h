#pragma once

#include "SpectralEffect.h"

#include <array>
#include <vector>

/** Snapshots the spectrum when switched on and blends later frames' magnitudes toward it.

    The snapshot is a whole frame of sound: a frame that still reaches back before the
    start of the stream (the first frames after a prepare or a frame-size switch) is only
    held until the next one comes.
*/
class SpectralMorph : public SpectralEffect
{
public:
    struct ChannelState
    {
        std::vector<float> snapshot;        // magnitudes, 2049 after prepare
        bool captured = false;
        bool snapshotIsPartial = false;     // the snapshot reaches back before the start of the stream
        int framesSincePrepare = 0;         // counted up to framesOverlappingStart
    };

    void process (float* magnitudes, float* phases, int numBins, int channel) noexcept override;
    void prepare (double sampleRate, int fftSize, int numChannels) override;

    /** A switch-on forgets both snapshots, so each channel takes a new one at its next whole
        frame. Called by the parameter feed once per block. */
    void setEnabled (bool shouldBeEnabled) noexcept;

    float amount = 0.0f;   // blend toward the snapshot, 0..1
    bool enabled = false;
    std::array<ChannelState, 2> channels;

private:
    bool awaitingFirstBlock = true;   // no setEnabled since the last prepare: the stream is at its start
};
